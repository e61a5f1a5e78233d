/*
 * Keeps two independent sets of 16 x 16 icons: a cache by name, filled on demand from the images
 * folder, and a numbered list, filled by its callers. A lookup by name tries the cache, then the
 * file, then the drawing callback, and stores whatever came out, even a null icon. The numbered
 * list holds each entry twice, as icon and as image, in two lists that must grow, change and empty
 * together so that one index fits both.
 */
#include "client/ui/ImageListUtils.h"

#include "core/ProtocolUtils.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>

namespace {

QPixmap Scaled(const QImage& Image)
{
    // The aspect ratio is kept, so a 32 x 16 image becomes 16 x 8, not a distorted square.
    return QPixmap::fromImage(Image.size() == QSize(16, 16)
                                  ? Image
                                  : Image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The image of the file scaled to 16 x 16; null when there is none, which is
// reported unless Quiet.
QPixmap LoadIcon(const QString& FileName, bool Quiet = false)
{
    QImage image;
    if (!QFileInfo::exists(FileName) || !image.load(FileName)) {
        if (ProtocolManager && !Quiet)
            ProtocolManager->SendToMainThread(ptError, QStringLiteral("TImageList.LoadIcon... Bilddatei ") +
                                                           FileName +
                                                           QStringLiteral(" fehlt oder ist kein Bild!"));
        return {};
    }
    return Scaled(image);
}

} // namespace

TImageList::TImageList(const QString& ImageFolder) : FImageFolder(ImageFolder) {}

QIcon TImageList::Icon(const QString& Name) const
{
    const auto found = FByName.constFind(Name);
    if (found != FByName.constEnd())
        return *found;
    const QString file = FImageFolder + QStringLiteral("/16x16/") + Name + QStringLiteral(".png");
    // With a drawing callback set, the error per file is suppressed; the single warning below
    // takes its place.
    QPixmap pixmap = LoadIcon(file, bool(FDrawIcon));
    if (pixmap.isNull() && FDrawIcon) {
        // The program draws its own icons: a copy without its images folder
        // still shows them, and the operator learns once what is missing.
        const QImage drawn = FDrawIcon(Name);
        if (!drawn.isNull())
            pixmap = Scaled(drawn);
        // The flag is set only once the warning can really be sent, so lookups made before the
        // protocol exists don't use it up.
        if (!FDrawnReported && ProtocolManager) {
            FDrawnReported = true;
            ProtocolManager->SendToMainThread(
                ptWarning, QStringLiteral("TImageList... die Bilddatei ") + file +
                               QStringLiteral(" fehlt: der Ordner \"Images\" gehört neben das Programm (") +
                               FImageFolder +
                               QStringLiteral("); fehlende Symbole zeichnet das Programm selbst."));
        }
    }
    const QIcon icon = pixmap.isNull() ? QIcon() : QIcon(pixmap);
    // A missing icon is remembered too: it is reported once.
    FByName.insert(Name, icon);
    return icon;
}

int TImageList::AddBitmapToImageList(const QString& FileName)
{
    // No callback is involved here, so a missing file is reported at each call.
    const QPixmap pixmap = LoadIcon(FileName);
    if (pixmap.isNull())
        return -1;
    FIcons.append(QIcon(pixmap));
    FImages.append(pixmap.toImage());
    return int(FIcons.size()) - 1;
}

namespace {

QImage Fitted(const QImage& Image)
{
    // A null image passes through unscaled, since Qt warns when asked to scale one.
    return Image.size() == QSize(16, 16) || Image.isNull()
               ? Image
               : Image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// A null image is added too and takes an index, so the result is not a sign of a usable picture.
int TImageList::AddImage(const QImage& Image)
{
    const QImage image = Fitted(Image);
    FIcons.append(QIcon(QPixmap::fromImage(image)));
    FImages.append(image);
    return int(FIcons.size()) - 1;
}

bool TImageList::ReplaceImage(int Index, const QImage& Image)
{
    if (Index < 0 || Index >= FIcons.size())
        return false;
    const QImage image = Fitted(Image);
    FIcons[Index] = QIcon(QPixmap::fromImage(image));
    FImages[Index] = image;
    return true;
}

QIcon TImageList::IconAt(int Index) const
{
    return Index >= 0 && Index < FIcons.size() ? FIcons[Index] : QIcon();
}

QImage TImageList::ImageAt(int Index) const
{
    return Index >= 0 && Index < FImages.size() ? FImages[Index] : QImage();
}

// Indices handed out before are void afterwards; the icons cached by name stay.
void TImageList::Clear()
{
    FIcons.clear();
    FImages.clear();
}
