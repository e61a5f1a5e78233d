#include "messaging/TCPIPUtils.h"

#include <QList>

#include <optional>

namespace {

// A part of decimal digits (leading zeros allowed) as a number from 0 to 255.
std::optional<int> Octet(const QByteArray& Part)
{
    if (Part.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const char c : Part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

// The first Count parts of S as octets, normalised; S unchanged on failure.
bool NormalisedParts(const QByteArray& S, int Count, QByteArray& Normalised)
{
    const QList<QByteArray> parts = S.split('.');
    Normalised = S;
    if (parts.size() < Count)
        return false;
    QByteArray text;
    for (int i = 0; i < Count; ++i) {
        const std::optional<int> octet = Octet(parts[i]);
        if (!octet)
            return false;
        if (i > 0)
            text += '.';
        text += QByteArray::number(*octet);
    }
    Normalised = text;
    return true;
}

} // namespace

namespace TCPIPUtils {

bool IsValidIPAddress(const QByteArray& S, QByteArray& Normalised)
{
    return NormalisedParts(S, 4, Normalised);
}

bool IsValidObjectID(const QByteArray& S, QByteArray& Normalised)
{
    if (S.count('.') > 5) {
        Normalised = S;
        return false;
    }
    return NormalisedParts(S, 6, Normalised);
}

} // namespace TCPIPUtils
