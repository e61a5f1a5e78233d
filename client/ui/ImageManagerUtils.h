#pragma once
// Image helpers of the client: loading image files, the four-state glyph strip
// of a button, thumbnails, short texts drawn into icons, image lists as bytes,
// named background images and rounded window outlines.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class QIODevice;
class QPainter;
class TImageList;

namespace ImageManagerUtils {

// The image files that failed to load into an image list: one line each,
// ended by CR LF, and how many of them were counted.
struct TImageErrors
{
    QString Text;
    int Count = 0;
    // Images that could not be written to a stream.
    int StreamCount = 0;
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

// With Load, LoadBitmapInImageList (mask colour FF00FF, appended); without,
// the image is taken as loaded already: ImageIndex := Counter and Counter
// counts on. The result is whether an image was loaded.
bool LoadBitmapInImageListEx(const QString& FileName, TImageList* ImageList, int& ImageIndex, bool Load,
                             int& Counter);
// Every PNG and BMP file of the folder (in name order, extensions in any
// case) into the list, with the wait cursor; false for an empty path, no list
// or a folder that cannot be read.
bool LoadAllBitmapsFromFolderInImageList(const QString& Path, TImageList* ImageList);
// The image at the index (null outside the list).
QImage AssignBitmapFromImageList(const TImageList* ImageList, int ImageIndex);
// Adds the image at Index of one list to the other; its new index, -1 for an
// index outside the list or a missing list.
int AddImageFromListToList(const TImageList* FromImageList, TImageList* ToImageList, int Index);
// Nothing: the lists hold their images' own colours.
void FillDefaultColorsInImageList(TImageList* ImageList);
// "Bitmaps/Foto.Bmp" in the images folder; null when it is not there.
QImage LoadDefaultFoto();
// Draws the image at the index at (0, 1); nothing outside the list.
void DrawDialogIcon(const TImageList* ImageList, QPainter& Painter, int ImageIndex);
// The image index shown for a true or false value: none (-1) for either.
int GetBoolImageIndex(bool Value);
// DrawValueInImage on the list's image at the index.
void DrawValueInPngImageList(TImageList* ImageList, int Index, const QString& Value, const QColor& ValueColor,
                             int FontSize);

// Image lists in streams. Bitmaps are BMP files one after the other, each
// as long as its header says (32 bits with alpha for an image that has an
// alpha channel, so transparency survives); counts and sizes are checked against the bytes
// there, and a stream that does not hold what it says is reported
// (ptError) and changes nothing.
//   ImageListSaveToStream: the count (32-bit little-endian), then each image
//   as BMP file. ImageListLoadFromStream reads that and appends the images.
bool ImageListLoadFromStream(TImageList* ImageList, QIODevice& Stream);
bool ImageListSaveToStream(const TImageList* ImageList, QIODevice& Stream);
// One image: a PNG file, or a flag byte and, when it says so, a BMP file.
// Without InvertEmpty the flag 1 stands for an empty image (no BMP follows),
// with it the flag 1 stands for an image that follows. An empty image is
// added as Width x Height of nothing. ItemIndex: the index added (0 without a
// list, the image being read past); false and -1 for a stream that does not
// hold an image.
bool LoadBitmatFromStreamAndPutToImageList(QIODevice& Stream, TImageList* ImageList, int& ItemIndex,
                                           int Width, int Height, bool InvertEmpty);
// The image at the index as PNG file (AsPng) or as flag byte and BMP file;
// a null image is written as empty. False when nothing could be written.
bool LoadBitmatFromImageListAndPutToStream(QIODevice& Stream, const TImageList* ImageList, int ImageIndex,
                                           int Width, int Height, bool InvertEmpty, bool AsPng = true);

// An image as the bytes of a BMP file (with alpha when the image has it) and
// back (false for bytes that are no image).
QByteArray BitmapToString(const QImage& Bitmap);
bool StringToBitmap(QImage& Bitmap, const QByteArray& Bytes);
// Copies every pixel of the bitmap that is not TransparentColor into the
// image, all other pixels becoming half-transparent white (7FFFFFFF); false
// when the sizes differ.
bool CopyBitmapPixelToPngPixel(const QImage& Bitmap, QImage& Png, const QColor& TransparentColor);
// Every pixel of the bottom-right pixel's colour becomes Color.
void DoBitmapTransparent(QImage& Bitmap, const QColor& Color);

// The header a BMP file gives its pixels, as the image would be written
// with its depth: 40 bytes, rows aligned to 32 bits.
struct TBitmapInfoHeader
{
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
// False for a null image.
bool GetBitmapInfoHeader(const QImage& Bitmap, TBitmapInfoHeader& Header);
// "pf1bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit", "pf32bit" by the
// image's format, "pfDevice" for a null image, "pfCustom" for the rest.
QString GetBitmapPixelFormatStr(const QImage& Bitmap);
// "tmAuto" for an image that brings its transparency in its alpha channel,
// "tmFixed" for one without, whose transparency needs a fixed colour.
QString GetBitmapTransparentModeStr(const QImage& Bitmap);

// What the screen shows. A platform that gives no screen image (Wayland may
// refuse) gives a null image and a ptError protocol entry saying so.
// The primary screen.
QImage SaveScreenToBitmap();
bool SaveScreenToBitmap(QImage& Bitmap);
// What one window shows on the screen, by its window id.
bool SaveScreenToBitmap(QImage& Bitmap, WId Window);
// The screen of that number (0 to screens - 1); an invalid number gives false
// and, with Debug, the ptError entry
// "(MonitorNumber < 0) or (MonitorNumber >= Screen.MonitorCount)! " and the
// number of screens twice.
bool SaveMonitorToBitmap(QImage& Bitmap, int MonitorNumber, bool Debug);
// The screen area from (X1, Y1) to (X2, Y2), right and bottom excluded.
QImage SaveScreen(int X1, int Y1, int X2, int Y2);
// The screen area as a PNG file.
bool SaveScreenRectToFile(const QRect& Rect, const QString& FileName);
// The primary screen, or an area of Rect's size from its top-left corner, as
// a JPEG file of quality 100; empty when there is no screen image.
QByteArray SaveScreenToJPeg();
QByteArray SaveScreenRectToJPeg(const QRect& Rect);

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

// Draws the thumbnail of Original into the cell (inset by 1, filled with
// Color); Thumb is made (or remade with Refresh) to the cell's size less 2.
void DrawBitmapToCell(QPainter& Painter, const QColor& Color, const QRect& CellRect, const QImage& Original,
                      QImage& Thumb, bool Refresh);

// Clips the widget to a rectangle with rounded corners of 5 pixels.
void SetRoundedMask(QWidget* Widget);
// A frame with rounded corners around the control: a painted widget behind
// it on its parent, one pixel larger up and left, made once into RoundBox.
// Nothing for a control without parent.
void DrawRoundImage(QWidget* Control, QPointer<QWidget>& RoundBox);
// The colour behind a rounded control: its parent's when the parent is a
// group box or a window, else the colour of edit fields (a tab page and
// any other control).
QColor RoundedControlParentColor(const QWidget* Control);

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
