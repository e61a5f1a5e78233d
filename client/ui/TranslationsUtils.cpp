/*
 * Loads Qt's own German texts from the Qt translations folder and installs them in the
 * application, logging an error when that fails.
 */
#include "client/ui/TranslationsUtils.h"

#include "core/ProtocolUtils.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace TranslationsUtils {

bool InstallQtTranslations(QCoreApplication* Application)
{
    if (!Application)
        return false;
    // Owned by the application, because installing does not pass ownership and the translator must
    // outlive this call.
    auto* translator = new QTranslator(Application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_de"), folder) ||
        !Application->installTranslator(translator)) {
        delete translator;
        // The log may not exist yet; the caller then learns of the failure from the result alone.
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError,
                                              QStringLiteral("TranslationsUtils.InstallQtTranslations... "
                                                             "qtbase_de fehlt in ") +
                                                  folder);
        return false;
    }
    return true;
}

} // namespace TranslationsUtils
