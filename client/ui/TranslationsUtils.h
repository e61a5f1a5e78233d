#pragma once
// Qt's own dialogs and buttons in German, as the rest of the client speaks.
class QCoreApplication;

namespace TranslationsUtils {

// Loads Qt's German texts into the application; false (and a protocol entry)
// when they are not installed.
bool InstallQtTranslations(QCoreApplication* Application);

} // namespace TranslationsUtils
