#pragma once
// Screens of the client's widgets, rendered offscreen into PNG files under the
// build folder (client-shots/), so a reviewer can look at them without a
// display. Test output, not a check.
#include "client/ui/FontsUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace ClientShots {

inline void Save(QWidget& Widget, const QString& Name)
{
    static const bool fonts = [] {
        FontsUtils::InstallFontSubstitutes();
        return true;
    }();
    (void)fonts;
    const QString folder = QStringLiteral(QUORVEX_CLIENT_SHOTS);
    ASSERT_TRUE(QDir().mkpath(folder));
    Widget.show();
    // Layouts settle on posted events; a grab before them shows scroll bars
    // and sizes the operator never sees.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Widget.grab().save(folder + QLatin1Char('/') + Name + QStringLiteral(".png")));
}

} // namespace ClientShots
