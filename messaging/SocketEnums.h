#pragma once
// Frames around socket payloads. Mode 1, the one every link uses: the
// payload's length in decimal digits, ";" and the payload ("134;" and 134
// bytes). Mode 2: 0x0B, the payload, 0x1C 0x0D.
#include "persistence/ClassInfo.h"

#include <QByteArray>
#include <QtGlobal>

QUORVEX_ENUM(TSocketTransferMode, SocketTransferModeNone, SocketTransferModeSizeable,
             SocketTransferModeLowerLayer);

QUORVEX_ENUM(TSocketReadState,
             SocketReadStateNone,    // nothing read yet
             SocketReadStateReading, // a payload is incomplete
             SocketReadStateReaded); // the last payload is complete

namespace SocketEnums {

constexpr char FrameStart = 0x0B;
constexpr char FrameEnd1 = 0x1C;
constexpr char FrameEnd2 = 0x0D;

// A length prefix has at most this many digits.
constexpr int MaxLengthDigits = 10;

// The largest message a service takes from a logged-in client or partner: a
// lab order (the largest thing either sends) with everything it carries. The
// receive journal stores such an order's rows in one record, so the two
// limits are one; a larger frame is refused from its length prefix, before
// its bytes are kept.
constexpr quint32 MaxOrderBytes = 64u * 1024 * 1024;

// The payload's byte count in decimal, ";" and the payload.
QByteArray AddLength(const QByteArray& Payload);
// The prefix alone: the decimal byte count and ";".
QByteArray LengthPrefix(qint64 PayloadSize);

// Reads the leading decimal digits of S as Length and returns what follows the
// first non-digit (which is passed over, whatever it is). Without digits, or
// with a number beyond 32 bits: Error 1, an empty result and a protocol entry.
QByteArray ExtractLengthOfString(const QByteArray& S, qint32& Length, qint32& Error);

// S without its mode-2 frame bytes. S longer than 2 bytes without them comes
// back unchanged with a protocol entry; shorter S unchanged without one.
QByteArray ExcludeFrame(QByteArray S);

} // namespace SocketEnums
