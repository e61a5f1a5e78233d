#include "client/model/ClientInstance.h"

#include "client/ui/ModalQuestions.h"
#include "platform/SingleInstance.h"

#include <cstdio>

namespace ClientInstance {

const QString AlreadyRunningText = QStringLiteral("Diese Applikation kann nur einmal gestartet werden!");

bool Acquire(TSingleInstance& Instance, const QString& WindowName, TModalQuestions& Questions)
{
    switch (Instance.Acquire()) {
    case TSingleInstance::TAcquire::Acquired:
        return true;
    case TSingleInstance::TAcquire::HeldByOther:
        // Asked first: the running client's window comes up behind the message.
        TSingleInstance::RequestShow(Instance.Name(), WindowName, 2000, Instance.Folder());
        std::fprintf(stderr, "%s\n", AlreadyRunningText.toLocal8Bit().constData());
        Questions.ShowMessageModal(nullptr, AlreadyRunningText);
        return false;
    case TSingleInstance::TAcquire::Failed:
        // Better a client without the guard than none.
        std::fprintf(stderr,
                     "Quorvex: the runtime folder cannot be used; a second start is not prevented.\n");
        return true;
    }
    return true;
}

} // namespace ClientInstance
