#include "messaging/SocketMessagesUtils.h"

#include "core/WMisc.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

QUORVEX_FIELDS(TSocketMessage)
{
    return {
        Field("Counter", &TSocketMessage::Counter),
        Field("DateTime", &TSocketMessage::DateTime),
        Field("MessageType", &TSocketMessage::MessageType),
        Field("MessageID", &TSocketMessage::MessageID),
        Field("MacAdress", &TSocketMessage::MacAdress),
        Field("IdentityID", &TSocketMessage::IdentityID),
        Field("Command", &TSocketMessage::Command),
        Field("Parameter1", &TSocketMessage::Parameter1),
        Field("Parameter2", &TSocketMessage::Parameter2),
        Field("Parameter3", &TSocketMessage::Parameter3),
        Field("Parameter4", &TSocketMessage::Parameter4),
        Field("Parameter5", &TSocketMessage::Parameter5),
        Field("Data", &TSocketMessage::Data),
        Field("Error", &TSocketMessage::Error),
        Field("CRC", &TSocketMessage::CRC),
        Field("ViewID", &TSocketMessage::ViewID),
        Field("IsViewer", &TSocketMessage::IsViewer),
        Field("IsService", &TSocketMessage::IsService),
        Field("UpdateAction", &TSocketMessage::UpdateAction),
        Field("OriginalMessageCommand", &TSocketMessage::OriginalMessageCommand),
    };
}

TSocketMessage::TSocketMessage() : DateTime(Clock::Now()), MessageID(WMisc::NewGUIDText()) {}

namespace {

// Bare with Count bytes of Fill as Data: the record's end position (its first
// four bytes) and Data's length (at DataAt) grow by Count, the bytes go in
// after the length.
QByteArray WithData(const QByteArray& Bare, qsizetype DataAt, qint32 Count, char Fill)
{
    QByteArray record = Bare.first(DataAt + 4) + QByteArray(Count, Fill) + Bare.sliced(DataAt + 4);
    qToLittleEndian<qint32>(qint32(Bare.size() + Count), record.data());
    qToLittleEndian<qint32>(Count, record.data() + DataAt);
    return record;
}

// A byte field of a streamed message: where its length stands, and how many
// bytes follow it.
struct TTextAt
{
    QByteArray TSocketMessage::*Field;
    qsizetype At = 0;
    qint32 Count = 0;
};

// Parameter1 to Parameter5 and Data of a streamed message, found by walking
// the fields before them; false when the record is not whole up to the end
// of Data (the ordinary load reports that).
bool FindTexts(const QByteArray& Record, std::array<TTextAt, 6>& Texts, qint32& End)
{
    if (Record.size() < 4)
        return false;
    End = qFromLittleEndian<qint32>(Record.constData());
    if (End < 4 || End > Record.size())
        return false;
    const char* const bytes = Record.constData();
    qsizetype at = 4;
    const auto skip = [&](qsizetype Bytes) { return Bytes <= End - at && (at += Bytes, true); };
    const auto skipText = [&](TTextAt* Text) {
        if (4 > End - at)
            return false;
        const qint32 count = qFromLittleEndian<qint32>(bytes + at);
        if (Text) {
            Text->At = at;
            Text->Count = count;
        }
        return count >= 0 && skip(4) && skip(count);
    };
    // The base class's Integer1, Counter, DateTime, MessageType; MessageID,
    // MacAdress, IdentityID; Command; Parameter1 to Parameter5 and Data.
    if (!skip(4 + 4 + 8 + 4) || !skipText(nullptr) || !skipText(nullptr) || !skipText(nullptr) || !skip(4))
        return false;
    Texts = {{{&TSocketMessage::Parameter1},
              {&TSocketMessage::Parameter2},
              {&TSocketMessage::Parameter3},
              {&TSocketMessage::Parameter4},
              {&TSocketMessage::Parameter5},
              {&TSocketMessage::Data}}};
    for (TTextAt& text : Texts)
        if (!skipText(&text))
            return false;
    return true;
}

// Count bytes of Buffer from At that share Buffer's memory instead of being
// copied into fresh pages; a copy where Buffer owns no memory of its own.
QByteArray SharedSlice(QByteArray& Buffer, qsizetype At, qsizetype Count)
{
    QByteArray::DataPointer shared = Buffer.data_ptr();
    if (!shared.d)
        return Buffer.sliced(At, Count);
    shared.ptr += At;
    shared.size = Count;
    return QByteArray(std::move(shared));
}

} // namespace

bool TSocketMessage::LoadFromPayload(QByteArray& Payload)
{
    std::array<TTextAt, 6> texts;
    qint32 end = 0;
    if (!FindTexts(Payload, texts, end))
        return LoadFromString(Payload);
    std::vector<TTextAt> taken;
    qint64 takenBytes = 0;
    for (const TTextAt& text : texts)
        if (text.Count >= TakenDataSize) {
            taken.push_back(text);
            takenBytes += text.Count;
        }
    if (taken.empty())
        return LoadFromString(Payload);
    // The record without the taken fields' bytes reads as before, with all
    // its checks.
    QByteArray bare;
    bare.reserve(Payload.size() - takenBytes);
    qsizetype from = 0;
    for (const TTextAt& text : taken) {
        bare.append(Payload.constData() + from, text.At - from);
        bare.append(4, '\0');
        from = text.At + 4 + text.Count;
    }
    bare.append(Payload.constData() + from, Payload.size() - from);
    qToLittleEndian<qint32>(qint32(end - takenBytes), bare.data());
    if (!LoadFromString(bare))
        return false;
    // A result's LDT and PDF, a table's rows: the fields keep the frame's
    // memory, which goes once the last of them goes.
    for (const TTextAt& text : taken)
        this->*text.Field = SharedSlice(Payload, text.At + 4, text.Count);
    Payload = QByteArray();
    return true;
}

qint64 TSocketMessage::StreamedSize() const
{
    // The record with every text empty, and the texts' bytes.
    constexpr qint64 Bare = 92;
    qint64 size = Bare;
    for (const QByteArray* text : {&MessageID, &MacAdress, &IdentityID, &Parameter1, &Parameter2, &Parameter3,
                                   &Parameter4, &Parameter5, &Data, &Error, &ViewID})
        size += text->size();
    return size;
}

bool TSocketMessage::LoadHead(const QByteArray& Head)
{
    const char* const bytes = Head.constData();
    const qsizetype end = Head.size();
    qsizetype at = 8; // the end position and the base class's Integer1
    const auto number = [&](qint32& Value) {
        if (4 > end - at)
            return false;
        Value = qFromLittleEndian<qint32>(bytes + at);
        at += 4;
        return true;
    };
    const auto text = [&](QByteArray& Value) {
        qint32 count = 0;
        if (!number(count) || count < 0 || count > end - at)
            return false;
        Value = QByteArray(bytes + at, count);
        at += count;
        return true;
    };
    qint32 type = 0;
    qint32 command = 0;
    if (!number(Counter) || 8 > end - at)
        return false;
    DateTime = qFromLittleEndian<double>(bytes + at);
    at += 8;
    if (!number(type) || !text(MessageID) || !text(MacAdress) || !text(IdentityID) || !number(command))
        return false;
    MessageType =
        type >= 0 && type <= int(MessageTypeServiceCommand) ? TMessageType(type) : MessageTypeUnknown;
    Command = command >= 0 && command <= int(msBroadCastReceiverMandant) ? TMessageCommand(command) : msNone;
    for (QByteArray* parameter : {&Parameter1, &Parameter2, &Parameter3, &Parameter4, &Parameter5})
        if (!text(*parameter))
            break;
    return true;
}

namespace {

// The fields LoadHead reads, in record order: a number of that many bytes, or
// a text (0).
constexpr int HeadFields[] = {4, 4, 4, 8, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0};

} // namespace

qsizetype TSocketMessageHeadSkimmer::Add(const char* Bytes, qsizetype Count)
{
    qsizetype used = 0;
    while (used < Count && !FDone) {
        if (FTextLeft > 0) {
            const qsizetype take = qsizetype(std::min<qint64>(FTextLeft, Count - used));
            if (FKeepText)
                FHead.append(Bytes + used, take);
            FTextLeft -= take;
            used += take;
        } else {
            const int size = HeadFields[FField] == 0 ? 4 : HeadFields[FField];
            const qsizetype take = std::min<qsizetype>(size - FNumber.size(), Count - used);
            FNumber.append(Bytes + used, take);
            used += take;
            if (FNumber.size() < size)
                continue;
            if (HeadFields[FField] == 0) {
                const qint32 length = qFromLittleEndian<qint32>(FNumber.constData());
                if (length < 0) {
                    FDone = true;
                    break;
                }
                // A large text is passed over and read as an empty one.
                FKeepText = length <= FKeepBytes;
                FTextLeft = length;
                const qint32 kept = FKeepText ? length : 0;
                char count[4];
                qToLittleEndian<qint32>(kept, count);
                FHead.append(count, 4);
            } else {
                FHead.append(FNumber);
            }
            FNumber.clear();
            ++FField;
        }
        if (FTextLeft == 0 && FField == int(std::size(HeadFields)))
            FDone = true;
    }
    return used;
}

bool TSocketMessage::SaveAroundData(qint64 DataSize, QByteArray& Head, QByteArray& Tail)
{
    std::vector<QByteArray> around;
    if (!SaveAroundParts({{&TSocketMessage::Data, DataSize}}, around))
        return false;
    Head = std::move(around[0]);
    Tail = std::move(around[1]);
    return true;
}

bool TSocketMessage::SaveAroundParts(const std::vector<TPartSize>& Parts, std::vector<QByteArray>& Around)
{
    std::vector<QByteArray> kept;
    kept.reserve(Parts.size());
    for (const TPartSize& part : Parts)
        kept.push_back(std::exchange(this->*part.Field, QByteArray()));
    // Put back last first: a field named twice gets its own value again.
    const auto restore = qScopeGuard([&] {
        for (size_t i = Parts.size(); i-- > 0;)
            this->*Parts[i].Field = std::move(kept[i]);
    });
    const QByteArray bare = SaveToString();
    if (bare.size() < 8 || qFromLittleEndian<qint32>(bare.constData()) != bare.size())
        return false;
    qint64 total = bare.size();
    std::vector<qsizetype> lengthAt;
    for (const TPartSize& part : Parts) {
        // The field's length is the first byte, after the record's end
        // position, that one byte in the field changes.
        this->*part.Field = QByteArray(1, '\x01');
        const QByteArray probe = SaveToString();
        this->*part.Field = QByteArray();
        if (part.Size < 0 || probe.size() != bare.size() + 1)
            return false;
        qsizetype at = 4;
        while (at < bare.size() && bare[at] == probe[at])
            ++at;
        if (at + 4 > bare.size() || qFromLittleEndian<qint32>(bare.constData() + at) != 0 ||
            WithData(bare, at, 1, '\x01') != probe)
            return false;
        if (!lengthAt.empty() && at < lengthAt.back() + 4)
            return false;
        lengthAt.push_back(at);
        total += part.Size;
    }
    if (total > std::numeric_limits<qint32>::max())
        return false;
    QByteArray record = bare;
    qToLittleEndian<qint32>(qint32(total), record.data());
    for (size_t i = 0; i < Parts.size(); ++i)
        qToLittleEndian<qint32>(qint32(Parts[i].Size), record.data() + lengthAt[i]);
    Around.clear();
    qsizetype from = 0;
    for (qsizetype at : lengthAt) {
        Around.push_back(record.sliced(from, at + 4 - from));
        from = at + 4;
    }
    Around.push_back(record.sliced(from));
    return true;
}

std::unique_ptr<TSocketMessage>
CreateSocketMessage(TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1,
                    const QByteArray& Parameter2, const QByteArray& Parameter3, const QByteArray& Parameter4,
                    const QByteArray& Data, TUpdateAction UpdateAction, const QByteArray& Parameter5)
{
    auto message = std::make_unique<TSocketMessage>();
    message->MessageType = MessageType;
    message->Command = Command;
    message->Parameter1 = Parameter1;
    message->Parameter2 = Parameter2;
    message->Parameter3 = Parameter3;
    message->Parameter4 = Parameter4;
    message->Parameter5 = Parameter5;
    message->Data = Data;
    message->UpdateAction = UpdateAction;
    message->MessageID = WMisc::NewGUIDText();
    return message;
}

namespace SocketMessagesUtils {

QString MessageTypeToString(int MessageType)
{
    switch (MessageType) {
    case MessageTypeUnknown:
        return QStringLiteral("Unknown");
    case MessageTypeHandshake:
        return QStringLiteral("Handshake");
    case MessageTypeServiceCommand:
        return QStringLiteral("ServiceCommand");
    default:
        return QStringLiteral("unknown MessageType");
    }
}

QString MessageCommandToString(int MessageCommand)
{
    const TEnumInfo& commands = QuorvexEnumInfo(static_cast<TMessageCommand*>(nullptr));
    if (MessageCommand < 0 || MessageCommand >= commands.Count())
        return QStringLiteral("unknown Value %1").arg(MessageCommand);
    if (MessageCommand == msNone)
        return QString();
    const QString name = CodePage::AnsiToUnicode(commands.Names.at(MessageCommand));
    if (MessageCommand >= msBroadCastAbrechnungsVertretung && MessageCommand <= msKeepAlive)
        return name.mid(2);
    return name;
}

} // namespace SocketMessagesUtils
