#pragma once
// Image helpers of the client: loading image files, the four-state glyph strip
// of a button, thumbnails, short texts drawn into icons, image lists as bytes,
// named background images and rounded window outlines.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class QWidget;

namespace ImageManagerUtils {

// The image of a PNG, JPEG, BMP or other file Qt reads; null, with a ptError
// protocol entry naming the file, when it is missing or unreadable.
QImage LoadImageFile(const QString& FileName);
// A strip four images wide for TBitBtnEx: the image drawn at x 0, w, 2w, 3w
// and y 1 of a transparent strip of its height.
QImage GlyphStrip(const QImage& Image);
// The source scaled to fit the target size less 6 pixels in both directions,
// keeping its proportions, centred on a target filled with ClearColor.
QImage Thumbnail(const QImage& Source, const QSize& TargetSize, const QColor& ClearColor);
// Draws the text into the image: one or two characters centred (a counter on
// an icon), longer texts left-aligned, vertically centred, on one line.
void DrawValueInImage(QImage& Image, const QString& Value, const QColor& ValueColor, int FontSize);

// Image lists as bytes: count, width, height (32-bit little-endian), then each
// image as a length-prefixed PNG stream.
QByteArray ImagesToBytes(const QList<QImage>& Images, const QSize& Size);
// The reverse; false for anything that does not hold what it says (counts
// beyond the bytes, images that do not decode). At most 4096 images are read.
bool BytesToImages(const QByteArray& Bytes, QList<QImage>& Images, QSize& Size);

// Clips the widget to a rectangle with rounded corners of 5 pixels.
void SetRoundedMask(QWidget* Widget);

// Icon files kept encrypted beside the program: CryptPngFile encrypts a PNG
// file in place when it is plain (starts with the PNG signature),
// UnCryptPngFile decrypts it when it is not; the file's new content is
// returned. Empty, with the file left as it was and a protocol entry, for a
// missing file, another extension, or content that does not decrypt.
QByteArray CryptPngFile(const QString& FileName);
QByteArray UnCryptPngFile(const QString& FileName);

} // namespace ImageManagerUtils

// Named background images, found by file name ignoring case.
class TBackgroundImages
{
public:
    struct TBackgroundImage
    {
        QImage Image;
        QString FileName;
    };
    QList<TBackgroundImage> Items;

    void Add(const QImage& Image, const QString& FileName) { Items.append({Image, FileName}); }
    // The first item of that file name, nullptr when there is none.
    const TBackgroundImage* BackgroundImageOfFileName(const QString& FileName) const;
};
