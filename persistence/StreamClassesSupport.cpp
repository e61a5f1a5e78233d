#include "persistence/StreamClassesSupport.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QSaveFile>
#include <QUuid>

namespace StreamClassesSupport {

void Report(TProtocolType Type, const QByteArray& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

void Trace(const QByteArray&)
{
    // GAP(spine): written to the trace log once the logger has landed.
}

TTraceScope::TTraceScope(const QByteArray&)
{
    // GAP(spine): Logger->EnterMethode once the logger has landed.
}

TTraceScope::~TTraceScope()
{
    // GAP(spine): Logger->LeaveMethode(FIndex).
    (void)FIndex;
}

bool SavingBlocked()
{
    // GAP(spine): SpeicherManager->GlobalApplicationError once it has landed.
    return false;
}

QByteArray NewIdentifier()
{
    // GAP(strings): WMisc::NewGUIDText once it has landed.
    return QUuid::createUuid().toRfc4122().toHex().toUpper();
}

QByteArray ExceptionText(const std::exception& E)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(E.what()));
}

bool ReadFile(const QString& FileName, QByteArray& Bytes, QString& ErrorText)
{
    // GAP(files): FileSystem::ReadWholeFile once it has landed.
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorText = file.errorString();
        return false;
    }
    Bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ErrorText = file.errorString();
        return false;
    }
    return true;
}

bool WriteFile(const QString& FileName, const QByteArray& Bytes, QString& ErrorText)
{
    // GAP(files): FileSystem::TAtomicFile (with the folder sync) once it has landed.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit()) {
        ErrorText = file.errorString();
        return false;
    }
    return true;
}

} // namespace StreamClassesSupport
