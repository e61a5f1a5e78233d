/*
 * Keeps one page's service-bound controls in step with the login. Add collects them, the hub's
 * signal runs Apply over the list and then emits Changed, so a listener finds controls and note
 * already set. Check and Confirmed guard the action itself, and both come back false when it must
 * not run.
 */
#include "client/views/ServiceGate.h"

#include "client/model/HubSignals.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OpenQuestion.h"
#include "messaging/ServiceConnectorUtils.h"

#include <QLabel>
#include <QPointer>

const QString TServiceGate::NoteText = QStringLiteral(
    "Keine Verbindung zum Dienst: Änderungen sind erst möglich, wenn der Dienst verbunden ist.");
const QString TServiceGate::RefusedText =
    QStringLiteral("Keine Verbindung zum Dienst: die Änderung wurde nicht ausgeführt. Sie ist erst möglich, "
                   "wenn der Dienst wieder verbunden ist.");
const QString TServiceGate::NotDoneText =
    QStringLiteral("Die Verbindung zum Dienst war unterbrochen, während die Frage offen war: es wurde nichts "
                   "ausgeführt. Bitte wiederholen Sie die Aktion, wenn der Dienst wieder verbunden ist.");

TServiceGate::TServiceGate(const TClientParts& Parts, QWidget* Owner)
    : QObject(Owner), FParts(Parts), FOwner(Owner)
{
    if (FParts.Hubs)
        connect(FParts.Hubs, &THubSignals::ServiceConnectionStateChanged, this, [this] {
            Apply();
            emit Changed(Open());
        });
}

bool TServiceGate::LoggedIn(const TClientParts& Parts)
{
    return Parts.Connector && Parts.Connector->LoggedIn();
}

QLabel* TServiceGate::CreateNote(QWidget* Parent, int X, int Y, int Width, int Height)
{
    FNote = MyControlsUtils::CreateLabel(Parent, NoteText, X, Y, Width, QStringLiteral("Verdana"), 13,
                                         0xFFC00000, false, Qt::AlignLeft, true, Height);
    FNote->setObjectName(QStringLiteral("NotConnectedNote"));
    FNote->setVisible(!Open());
    return FNote;
}

QLabel* TServiceGate::Note() const
{
    return FNote;
}

void TServiceGate::Add(QWidget* Control)
{
    // Held as a QPointer, which turns null when the view deletes the control, so that Apply skips
    // it.
    FControls << Control;
    Control->setEnabled(Open());
}

void TServiceGate::Clear()
{
    FControls.clear();
}

void TServiceGate::Apply()
{
    const bool open = Open();
    for (const QPointer<QWidget>& control : std::as_const(FControls))
        if (control)
            control->setEnabled(open);
    // Null for a view that has not called CreateNote.
    if (FNote)
        FNote->setVisible(!open);
}

bool TServiceGate::Check()
{
    if (Open())
        return true;
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(FOwner, RefusedText);
    return false;
}

bool TServiceGate::Confirmed(QWidget* Asker, const QString& Question)
{
    if (!FParts.Questions)
        return false;
    // The question may outlast the widget that asked it: the QPointer turns null then, while the
    // raw pointer still tells that an asker was given at all.
    const QPointer<QWidget> asker(Asker);
    if (FParts.Questions->ShowYesNo(Asker, Question) != TModalQuestions::Yes)
        return false;
    // The page and this gate are deleted only after the caller returned.
    if (Asker && TOpenQuestion::Gone(asker)) {
        FParts.Questions->ShowMessageModal(nullptr, NotDoneText);
        return false;
    }
    // The page stayed, but the login may have dropped while the question was open, so a yes is
    // tested again; Check then shows RefusedText.
    return Check();
}
