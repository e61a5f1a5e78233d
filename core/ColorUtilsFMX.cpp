/*
 * Scales the three colour channels one by one and packs them again.
 */
#include "core/ColorUtilsFMX.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace ColorUtilsFMX {

TAlphaColor AdjustColor(TAlphaColor Color, int Percent, bool Strict, bool Clamp)
{
    const int channels[3] = {int((Color >> 16) & 0xFF), int((Color >> 8) & 0xFF), int(Color & 0xFF)};
    quint8 adjusted[3];
    for (int i = 0; i < 3; ++i) {
        const int c = channels[i];
        // Multiplying in 64 bits keeps a large Percent from overflowing. A channel of 200 at 50
        // percent gives 300: Strict returns the old colour, Clamp makes it 255, and with neither
        // it wraps to 44.
        double x = c + double(qint64(c) * Percent) / 100.0;
        if (Strict && (x < 0 || x > 255))
            return Color;
        if (Clamp)
            x = std::clamp(x, 0.0, 255.0);
        // Half to even, whatever rounding mode the caller left behind.
        const int previous = std::fegetround();
        std::fesetround(FE_TONEAREST);
        const double rounded = std::nearbyint(x);
        std::fesetround(previous);
        adjusted[i] = quint8(qint64(rounded) & 0xFF);
    }
    return MakeAlphaColor(adjusted[0], adjusted[1], adjusted[2], 255);
}

} // namespace ColorUtilsFMX
