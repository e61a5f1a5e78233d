#include "core/ApplicationUtils.h"

#include "platform/Folders.h"

#include <QCoreApplication>

namespace ApplicationUtils {

QString GetApplicationFolder()
{
    return Folders::ProgramFolder();
}

void WaitProcessingMessages(quint32 Milliseconds)
{
    if (Milliseconds == 0 || !QCoreApplication::instance())
        return;
    QCoreApplication::processEvents();
}

} // namespace ApplicationUtils
