#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the
// binary values of XML documents. Decoding is strict: anything that is not a
// well-formed Base64 text gives an empty result, never an error.
#include <QByteArray>

namespace BASE64Codec {

QByteArray Base64EncodeStr(const QByteArray& AData);
QByteArray Base64DecodeStr(const QByteArray& AText);

} // namespace BASE64Codec
