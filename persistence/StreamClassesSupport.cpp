#include "persistence/StreamClassesSupport.h"

#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/StreamUtils.h"
#include "core/WMisc.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QBuffer>

// Reaches the newer-record flags that only the readers may set.
struct StreamClassesAccess
{
    static void MarkNewer(TPersistent* Object)
    {
        if (auto* s = dynamic_cast<TStreamableClass*>(Object))
            s->FIsReadOnly = true;
        else if (auto* r = dynamic_cast<TStreamableCollectionItem*>(Object))
            r->FIsReadOnly = true;
    }
};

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

THeld Classify(const TObjectRef& Ref, TStreamableCollection*& Collection, TStreamableClass*& Streamable)
{
    Collection = nullptr;
    Streamable = nullptr;
    if (Ref.Lines)
        return THeld::Lines;
    if (Ref.Bytes)
        return THeld::Bytes;
    if (Ref.Object) {
        if ((Collection = dynamic_cast<TStreamableCollection*>(Ref.Object)))
            return THeld::Collection;
        if ((Streamable = dynamic_cast<TStreamableClass*>(Ref.Object)))
            return THeld::Streamable;
        return THeld::Other;
    }
    return Ref.Foreign ? THeld::Other : THeld::None;
}

void SetBufferContent(QBuffer& Buffer, const QByteArray& Bytes)
{
    const QIODevice::OpenMode mode = Buffer.isOpen() ? Buffer.openMode() : QIODevice::ReadWrite;
    if (Buffer.isOpen())
        Buffer.close();
    Buffer.setData(Bytes);
    Buffer.open(mode);
    Buffer.seek(0);
}

void Apply(TPendingRecord& Record)
{
    TPersistent& target = *Record.Target;
    for (TPendingValue& value : Record.Values) {
        const TFieldAccessor& access = value.Field->Accessor();
        switch (value.Field->Kind) {
        case tkInteger:
        case tkEnumeration:
        case tkSet:
        case tkInt64:
            access.SetOrd(target, value.Ord);
            break;
        case tkFloat:
            access.SetFloat(target, value.Float);
            break;
        case tkUString:
            access.SetText(target, value.Text);
            break;
        case tkClass:
            if (value.Lines)
                *value.Lines = value.LinesValue;
            else if (value.Bytes)
                SetBufferContent(*value.Bytes, value.BytesValue);
            else if (value.Collection)
                value.Collection->ReplaceRows(std::move(value.Rows));
            else if (value.Nested)
                Apply(*value.Nested);
            break;
        default:
            access.SetAnsi(target, value.Ansi);
            break;
        }
    }
    if (Record.Newer && Record.Target != nullptr)
        StreamClassesAccess::MarkNewer(Record.Target);
}

} // namespace StreamClassesSupport
