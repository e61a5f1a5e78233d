/*
 * Records in one flag whether the application has a style; without a QApplication the flag keeps
 * its value.
 */
#include "client/ui/ThemeUtils.h"

#include <QApplication>
#include <QStyle>

namespace ThemeUtils {

namespace {
bool Themes = false;
}

bool ThemesInUse()
{
    return Themes;
}

void Initialisize()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        Themes = QApplication::style() != nullptr;
}

} // namespace ThemeUtils
