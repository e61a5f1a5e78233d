#include "messaging/SocketMessagesUtils.h"

#include "core/WMisc.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QtEndian>

#include <limits>
#include <utility>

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

} // namespace

bool TSocketMessage::SaveAroundData(qint64 DataSize, QByteArray& Head, QByteArray& Tail)
{
    const QByteArray data = std::exchange(Data, QByteArray());
    const QByteArray bare = SaveToString();
    // Data's length is the first byte, after the record's end position, that
    // one byte of Data changes.
    Data = QByteArray(1, '\x01');
    const QByteArray probe = SaveToString();
    Data = data;
    if (DataSize < 0 || bare.size() < 8 || probe.size() != bare.size() + 1 ||
        bare.size() + DataSize > std::numeric_limits<qint32>::max() ||
        qFromLittleEndian<qint32>(bare.constData()) != bare.size())
        return false;
    qsizetype dataAt = 4;
    while (dataAt < bare.size() && bare[dataAt] == probe[dataAt])
        ++dataAt;
    if (dataAt + 4 > bare.size() || qFromLittleEndian<qint32>(bare.constData() + dataAt) != 0 ||
        WithData(bare, dataAt, 1, '\x01') != probe)
        return false;
    Head = bare.first(dataAt + 4);
    qToLittleEndian<qint32>(qint32(bare.size() + DataSize), Head.data());
    qToLittleEndian<qint32>(qint32(DataSize), Head.data() + dataAt);
    Tail = bare.sliced(dataAt + 4);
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
