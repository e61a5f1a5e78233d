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
class TImageList;

namespace ImageManagerUtils {

// The image files that failed to load into an image list: one line each,
// ended by CR LF, and how many of them were counted.
struct TImageErrors
{
    QString Text;
    int Count = 0;
};
TImageErrors& ImageErrors();

// Loads a PNG or BMP file into the list (appended, or in place of the image
// at ReplaceIndex when that is 0 or more); ImageIndex is the index used, -1
// when nothing was added. In a BMP file the pixels of MaskColor become
// transparent. Failures go to ImageErrors:
//   PNG missing      its name; an empty image is added in its place (the
//                    list keeps its indices), false
//   BMP missing      "Datei nicht vorhanden! " and its name, not counted
//   unreadable       the reason, " / " and its name (PNG); the protocol
//                    entry "Bilddatei <name> verursacht einen Fehler!" (BMP)
//   other extension  "Falscher Dateityp " and its name
bool LoadBitmapInImageList(const QString& FileName, TImageList* ImageList, int& ImageIndex,
                           const QColor& MaskColor = QColor(0xFF, 0x00, 0xFF), int ReplaceIndex = -1);

// What the window or control shows, as an image (without its window frame).
QImage FormImage(QWidget* Form);
// Puts the image of the window, or of the control under the mouse, on the
// clipboard; false when there is none.
bool PutFormImageToClipboard(QWidget* Form);
bool PutControlImageToClipboard();
// Saves the part of the window's image (Rect in the window; an empty Rect:
// all of it) as a PNG file; false for no window or when it cannot be written.
bool SaveFormRectToFile(QWidget* Form, const QRect& Rect, const QString& FileName);
// The active window's image as a BMP file; false without an active window.
bool SaveActiveFormImageToFile(const QString& FileName);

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
