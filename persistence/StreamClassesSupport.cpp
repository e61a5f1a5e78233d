#include "persistence/StreamClassesSupport.h"

#include "core/StreamUtils.h"
#include "platform/CodePage.h"

#include <QBuffer>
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

bool RunCryptHook(const TOnGetCryptKey& Hook, TPersistent* Sender, QByteArray& Bytes, bool Encrypt, bool& Applied,
                  TCryptMethode& Method)
{
    Applied = false;
    if (!Hook)
        return true;
    QByteArray key;
    Method = CryptMethodeLbDES;
    bool cancel = false;
    Hook(Sender, key, Method, cancel);
    if (cancel)
        return false;
    if (key.isEmpty())
        return true;
    if (Method == CryptMethodeLbDES) {
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(Bytes, buffer, false);
        if (!CryptUtils::CryptStreamDES(buffer, key, Encrypt))
            return false;
        Bytes = buffer.data();
    } else {
        QByteArray result;
        if (!(Encrypt ? CryptUtils::EncryptAES128String(Bytes, key, result)
                      : CryptUtils::DecryptAES128String(Bytes, key, result)))
            return false;
        Bytes = result;
    }
    Applied = true;
    return true;
}

} // namespace StreamClassesSupport
