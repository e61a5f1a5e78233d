#include "persistence/StreamClassesSupport.h"

#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/StreamUtils.h"
#include "core/WMisc.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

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

void KeepUnreadableFile(const QString& FileName, const QByteArray& Prefix)
{
    const QString stamp = DateFormat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss-zzz"), Clock::Now());
    const QString base = FileName + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    QFile file(FileName);
    // QFile::rename never replaces an existing file, so an earlier file kept
    // in the same millisecond makes us try the next number.
    for (int attempt = 1; !file.rename(target); ++attempt) {
        if (!QFile::exists(target) || attempt > 1000) {
            Report(ptError, Prefix + "Datei nicht lesbar und nicht beiseitegelegt: " +
                                CodePage::UnicodeToAnsi(FileName) + " (" +
                                CodePage::UnicodeToAnsi(file.errorString()) + ")");
            return;
        }
        target = base + QLatin1Char('-') + QString::number(attempt);
    }
    FileSystem::SyncFolder(QFileInfo(FileName).absolutePath());
    Report(ptError, Prefix + "Datei nicht lesbar, beiseitegelegt als " + CodePage::UnicodeToAnsi(target));
}

TCryptOutcome RunCryptHook(const TOnGetCryptKey& Hook, TPersistent* Sender, QByteArray& Bytes, bool Encrypt,
                           TCryptMethode& Method)
{
    Method = CryptMethodeLbDES;
    if (!Hook)
        return TCryptOutcome::Plain;
    QByteArray key;
    bool cancel = false;
    Hook(Sender, key, Method, cancel);
    if (cancel)
        return TCryptOutcome::Cancelled;
    if (key.isEmpty())
        return TCryptOutcome::Plain;
    if (Method == CryptMethodeLbDES) {
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(Bytes, buffer, false);
        if (!CryptUtils::CryptStreamDES(buffer, key, Encrypt))
            return TCryptOutcome::Failed;
        Bytes = buffer.data();
    } else {
        QByteArray result;
        if (!(Encrypt ? CryptUtils::EncryptAES128String(Bytes, key, result)
                      : CryptUtils::DecryptAES128String(Bytes, key, result)))
            return TCryptOutcome::Failed;
        Bytes = result;
    }
    return TCryptOutcome::Applied;
}

} // namespace StreamClassesSupport
