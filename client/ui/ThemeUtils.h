#pragma once
// Whether the platform's visual styles draw the controls: the dialog bottom
// bar places its buttons one pixel higher with them.
namespace ThemeUtils {

// False until Initialisize has run.
bool ThemesInUse();
// Takes the flag from the application's style (set when a widget style is
// active).
void Initialisize();

} // namespace ThemeUtils
