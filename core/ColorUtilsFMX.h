#pragma once
// Colours of the lists and views: 32 bits, alpha in the top byte, then red,
// green and blue (AARRGGBB).
#include <QtGlobal>

using TAlphaColor = quint32;

namespace ColorUtilsFMX {

constexpr TAlphaColor MakeAlphaColor(quint8 Red, quint8 Green, quint8 Blue, quint8 Alpha = 255)
{
    return (TAlphaColor(Alpha) << 24) | (TAlphaColor(Red) << 16) | (TAlphaColor(Green) << 8) |
           TAlphaColor(Blue);
}

// Each of red, green and blue grows by Percent percent of itself (shrinks for
// a negative Percent), rounded half to even. Strict: a channel that leaves
// 0..255 leaves the whole colour unchanged. Clamp: channels are limited to
// 0..255; without either, only a channel's low 8 bits are kept. The result is
// opaque whatever the alpha of Color.
TAlphaColor AdjustColor(TAlphaColor Color, int Percent, bool Strict, bool Clamp);

} // namespace ColorUtilsFMX
