/*
 * Holds the colours, font settings and scale as inline constants, so every source file that
 * includes them shares one instance of each. The accent colour is the base of a small chain: its
 * light variant is computed from it and the two button fills copy these two, so changing
 * AccentColor changes all four. The remaining colours are independent literals.
 */
#pragma once
// The display constants of the client's screens: accent, text, bar and
// background colours and the main bar's font.
#include "core/ColorUtilsFMX.h"

#include <QString>

namespace FMXDefines {

inline const TAlphaColor AccentColor = ColorUtilsFMX::MakeAlphaColor(31, 73, 125, 255);
// Must stay below AccentColor: these constants are initialised in the order they are written, and
// this one reads the accent colour while it is being set.
inline const TAlphaColor AccentColorLight = ColorUtilsFMX::AdjustColor(AccentColor, 30, true, true);
inline const TAlphaColor ButtonFillColor = AccentColor;
inline const TAlphaColor ButtonFillOverColor = AccentColorLight;
inline const TAlphaColor TextColor = 0xFF5C5C5C;
inline const TAlphaColor LineColor = 0xFFC0C0C0;
inline const TAlphaColor MainBarColor = 0xFF1E1E1E;
inline const TAlphaColor MainBarButtonColor = 0xFF282828;
inline const TAlphaColor MainBarMouseOverColor = 0xFF574C54;
inline const TAlphaColor MainBarLineColor = 0xFF5C5C5C;
inline const QString MainBarFontName = QStringLiteral("Verdana");
inline const int MainBarFontSize = 13;
inline const TAlphaColor MainBarFontColor = 0xFFFFFFFF;
inline const bool MainBarFontBold = false;
inline const TAlphaColor ToolBarColor = 0xFFF3F3F3;
inline const TAlphaColor ToolBarStrokeColor = 0xFFE1E1E1;
inline const TAlphaColor FloatRectangleColor = 0xFFF5F5F5;
inline const TAlphaColor CaptionRectangleColor = 0xFFE1E1E1;
inline const float SwitchScale = 1.6f;
inline const TAlphaColor ViewBackgroundColor = 0xFFF3F3F3;
inline const TAlphaColor TabSheetColor = 0xFFF3F3F3;

} // namespace FMXDefines
