#include "persistence/StreamClassesSupport.h"

#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/StreamUtils.h"
#include "core/WMisc.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QBuffer>

namespace StreamClassesSupport {

void Report(TProtocolType Type, const QByteArray& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

void Trace(const QByteArray& Text)
{
    if (Logger)
        Logger->WriteWithLevel(CodePage::AnsiToUnicode(Text));
}

TFileOperation::TFileOperation(const QByteArray& Text)
{
    if (Logger)
        FIndex = Logger->EnterMethode(CodePage::AnsiToUnicode(Text));
    GlobalDefines::HourGlassOn();
}

TFileOperation::~TFileOperation()
{
    GlobalDefines::HourGlassOff();
    if (Logger)
        Logger->LeaveMethode(FIndex);
}

bool SavingBlocked()
{
    return SpeicherManager && SpeicherManager->GlobalApplicationError;
}

QByteArray NewIdentifier()
{
    return WMisc::NewGUIDText();
}

QByteArray ExceptionText(const std::exception& E)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(E.what()));
}

bool ReadFile(const QString& FileName, QByteArray& Bytes, QString& ErrorText)
{
    return FileSystem::ReadWholeFile(FileName, Bytes, &ErrorText);
}

bool WriteFile(const QString& FileName, const QByteArray& Bytes, QString& ErrorText)
{
    return FileSystem::WriteWholeFile(FileName, Bytes, &ErrorText);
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
