/*
 * Builds and takes apart the two framings of socket payloads. The functions keep no state and work
 * on the bytes passed in, so collecting a complete payload is left to the caller. Bad input is
 * reported through ProtocolManager, if there is one.
 */
#include "messaging/SocketEnums.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"

#include <limits>

namespace SocketEnums {

QByteArray LengthPrefix(qint64 PayloadSize)
{
    return QByteArray::number(PayloadSize) + ';';
}

QByteArray AddLength(const QByteArray& Payload)
{
    return LengthPrefix(Payload.size()) + Payload;
}

// "134;abc" gives Length 134 and "abc": the length is not compared with what follows. Empty input
// gives Length 0 without an error.
QByteArray ExtractLengthOfString(const QByteArray& S, qint32& Length, qint32& Error)
{
    Length = 0;
    Error = 0;
    if (S.isEmpty())
        return {};
    qsizetype digits = 0;
    while (digits < S.size() && S[digits] >= '0' && S[digits] <= '9')
        ++digits;
    const QByteArray number = S.left(digits);
    bool ok = false;
    // Nineteen digits are the most a qint64 can hold; longer runs leave ok false and end as an
    // error.
    const qint64 value = digits > 0 && digits <= 19 ? number.toLongLong(&ok) : 0;
    if (!ok || value > std::numeric_limits<qint32>::max()) {
        Error = 1;
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(
                ptException, QStringLiteral("ExtractLengthOfString... '") + CodePage::AnsiToUnicode(number) +
                                 QStringLiteral("' ist kein gültiger Integerwert ") +
                                 CodePage::AnsiToUnicode(S.left(50)));
        return {};
    }
    Length = qint32(value);
    return S.mid(digits + 1);
}

QByteArray ExcludeFrame(QByteArray S)
{
    // Also keeps front() off an empty array. Three bytes are the shortest complete frame, and its
    // payload is empty.
    if (S.size() <= 2)
        return S;
    if (S.front() == FrameStart && S.endsWith(QByteArrayView("\x1C\x0D", 2))) {
        // In place: a buffer the caller hands over is not copied.
        S.chop(2);
        S.remove(0, 1);
        return S;
    }
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, "ExcludeFrame... Framezeichen nicht korrekt!");
    return S;
}

} // namespace SocketEnums
