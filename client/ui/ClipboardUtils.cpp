/*
 * Moves text, raw bytes and file lists between the program and the system clipboard, and passes on
 * notice of its changes. Each access goes through one helper that yields null, after a beep and a
 * protocol entry, when there is no clipboard; callers then do nothing or return an empty or false
 * result.
 */
#include "client/ui/ClipboardUtils.h"

#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace ClipboardUtils {

namespace {

QClipboard* Clipboard(const char* Where)
{
    // With only a QCoreApplication, or no application object at all, the cast gives null, so the
    // GUI clipboard is never asked for.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        StringsAndCharsUtils::Beep();
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptException,
                                              QString::fromLatin1(Where) +
                                                  QStringLiteral("... kein Zwischenspeicher vorhanden"));
    }
    return clipboard;
}

} // namespace

void SetClipboardText(const QString& Text)
{
    if (QClipboard* clipboard = Clipboard("SetClipboardText"))
        clipboard->setText(Text);
}

bool PutInClipboard(const QString& Format, const QByteArray& Data)
{
    // Tested before the clipboard is fetched, so an empty format fails without beep or protocol
    // entry.
    if (Format.isEmpty())
        return false;
    QClipboard* clipboard = Clipboard("PutInClipboard");
    if (!clipboard)
        return false;
    auto* mime = new QMimeData;
    mime->setData(Format, Data);
    // The clipboard takes ownership of the object, so it must not be deleted here.
    clipboard->setMimeData(mime);
    return true;
}

QString ClipboardText()
{
    QClipboard* clipboard = Clipboard("ClipboardText");
    return clipboard ? clipboard->text() : QString();
}

void SetFiles(const QString& Files)
{
    QClipboard* clipboard = Clipboard("SetFiles");
    if (!clipboard)
        return;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QList<QUrl> urls;
    QStringList names;
    // "a\r\n\r\nb" gives a and b. Input without names still replaces the clipboard's content, with
    // an empty list.
    for (const QString& name : Files.split(lineBreak, Qt::SkipEmptyParts)) {
        urls.append(QUrl::fromLocalFile(name));
        names.append(name);
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(names.join(QLatin1Char('\n')));
    clipboard->setMimeData(data);
}

QStringList GetFiles()
{
    QClipboard* clipboard = Clipboard("GetFiles");
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    QStringList files;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
    return files;
}

void TClipboardManager::Initialisize()
{
    // A second connection would emit Changed twice for each change.
    if (FWatch)
        return;
    if (QClipboard* clipboard = Clipboard("TClipboardManager.Initialisize"))
        FWatch = connect(clipboard, &QClipboard::dataChanged, this, &TClipboardManager::Changed);
}

void TClipboardManager::UnInitialisize()
{
    // Without a running watch this does nothing, so an extra call is harmless.
    disconnect(FWatch);
    FWatch = {};
}

void TClipboardManager::PutOwnData(const QString&, const QString&) {}

} // namespace ClipboardUtils
