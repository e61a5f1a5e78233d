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

} // namespace ColorUtilsFMX
