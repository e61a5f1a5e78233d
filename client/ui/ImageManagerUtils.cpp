/*
 * Moves pictures between files, streams, image lists, the screen, widgets and the clipboard.
 * Stream readers first check sizes against fixed limits and hand the bytes to Qt's decoders only
 * when an image is complete; the writers build the whole output in memory before they touch the
 * stream or file. Loading errors of image lists collect in one shared record, while other failures
 * go to the protocol if it exists. Further helpers draw thumbnails, values and rounded frames, and
 * encrypt or decrypt PNG files in place. Most functions signal failure by a null image, an empty
 * array, false or -1.
 */
#include "client/ui/ImageManagerUtils.h"

#include "client/ui/ImageListUtils.h"
#include "core/CryptUtils.h"
#include "core/FolderDefs.h"
#include "core/ProtocolUtils.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

#include <algorithm>

namespace ImageManagerUtils {

namespace {

// Checked before any image is read, so a damaged count cannot start a long loop.
constexpr quint32 MaxImages = 4096;
// No icon or photo of the client comes near this; a header that claims more
// is not believed.
constexpr qint64 MaxImageBytes = 64 * 1024 * 1024;
// The length is given explicitly; the constant both recognises a PNG image in a stream and tells a
// plain icon file from an encrypted one.
const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

void ReportStream(const char* Method, const QString& Why)
{
    // Without a protocol the message is dropped; the caller still learns of the failure from the
    // return value.
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, QString::fromLatin1(Method) + Why);
}

// Reads exactly Count bytes; false when the stream has fewer. A file or
// buffer is asked first, so a size it cannot hold is never allocated.
bool ReadExactly(QIODevice& Stream, qint64 Count, QByteArray& Bytes)
{
    // A sequential device is not asked, because its available bytes are only those that have
    // arrived so far, not all that will come.
    if (!Stream.isSequential() && Count > Stream.bytesAvailable())
        return false;
    Bytes = Stream.read(Count);
    // A short read leaves the partial data in Bytes, so callers must go by the result.
    return Bytes.size() == Count;
}

// One BMP file as long as its header says.
bool ReadBmp(QIODevice& Stream, QImage& Image, QString& Why)
{
    // Peeking leaves the position at the start of the bitmap, so the read below gets the header
    // together with the rest.
    const QByteArray head = Stream.peek(14);
    if (head.size() < 14 || !head.startsWith("BM")) {
        Why = QStringLiteral("keine Bitmap");
        return false;
    }
    // The file size stands at offset 2 of the header. Widening it to 64 bits keeps large values
    // from turning negative.
    const qint64 size = qFromLittleEndian<quint32>(head.constData() + 2);
    // The lower bound of 26 bytes is the file header of 14 plus the smallest info header of 12.
    if (size < 14 + 12 || size > MaxImageBytes) {
        Why = QStringLiteral("Bitmap mit unmöglicher Größe %1").arg(size);
        return false;
    }
    QByteArray bytes;
    // Taking exactly the stated size leaves the stream right behind this bitmap, where the next
    // one may begin.
    if (!ReadExactly(Stream, size, bytes)) {
        Why = QStringLiteral("Bitmap kürzer als angegeben (%1 Bytes)").arg(size);
        return false;
    }
    if (!Image.loadFromData(bytes, "BMP")) {
        Why = QStringLiteral("Bitmap nicht lesbar");
        return false;
    }
    return true;
}

// One PNG file, chunk by chunk up to its end chunk.
bool ReadPng(QIODevice& Stream, QImage& Image, QString& Why)
{
    // All chunks are gathered here because the format states no total length; the end is known
    // only when the end chunk turns up.
    QByteArray bytes;
    if (!ReadExactly(Stream, 8, bytes) || bytes != PngSignature) {
        Why = QStringLiteral("kein PNG-Bild");
        return false;
    }
    for (;;) {
        QByteArray head;
        // A chunk begins with a 4-byte big-endian length and a 4-byte type.
        if (!ReadExactly(Stream, 8, head)) {
            Why = QStringLiteral("PNG-Bild ohne Ende");
            return false;
        }
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        // The 12 bytes are length, type and checksum around the data. The limit applies to the
        // running total, so many small chunks cannot exceed it either.
        if (length > 0x7FFFFFFF || bytes.size() + 12 + length > MaxImageBytes) {
            Why = QStringLiteral("PNG-Bild zu groß");
            return false;
        }
        QByteArray rest;
        // The length counts the data only, so 4 more bytes are read for the checksum. The end
        // chunk, with length 0, still takes 8 + 4 bytes.
        if (!ReadExactly(Stream, length + 4, rest)) {
            Why = QStringLiteral("PNG-Bild kürzer als angegeben");
            return false;
        }
        bytes += head + rest;
        // Stopping here leaves whatever follows the image in the stream for the next reader.
        if (head.mid(4, 4) == "IEND")
            break;
    }
    if (!Image.loadFromData(bytes, "PNG")) {
        Why = QStringLiteral("PNG-Bild nicht lesbar");
        return false;
    }
    return true;
}

QByteArray Encoded(const QImage& Image, const char* Format, int Quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null image and a failed encoding look the same to the caller: an empty array.
    if (Image.isNull() || !Image.save(&buffer, Format, Quality))
        return {};
    return bytes;
}

// A BMP file that keeps the alpha channel: Qt writes BMP files at 24 bits,
// which turns a transparent pixel opaque, so an image with alpha goes out at
// 32 bits with a version 4 header naming the alpha mask (Qt reads it back).
QByteArray EncodedBmp(const QImage& Image)
{
    // Without alpha nothing can be lost, so Qt's own writer does the work.
    if (Image.isNull() || !Image.hasAlphaChannel())
        return Encoded(Image, "BMP");
    // This format stores each pixel as a plain ARGB value without premultiplied colours, which is
    // what the masks below describe.
    const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
    constexpr quint32 FileHeaderSize = 14;
    constexpr quint32 InfoHeaderSize = 108;
    // Calculated in 64 bits so that large dimensions cannot overflow before the check.
    const quint64 pixels = quint64(argb.width()) * quint64(argb.height()) * 4;
    // The same limit as in ReadBmp, so no file is built here that could not be read back. 4096 x
    // 4096 pixels are exactly 64 MiB and fail by the 122 header bytes.
    if (FileHeaderSize + InfoHeaderSize + pixels > quint64(MaxImageBytes))
        return {};
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    // The total size comes first and the offset of the pixels last. A 16 x 16 image gives 14 + 108
    // + 1024 = 1146 bytes, with the pixels at offset 122.
    out << quint32(FileHeaderSize + InfoHeaderSize + pixels) << quint32(0)
        << quint32(FileHeaderSize + InfoHeaderSize);
    // The positive height announces rows stored bottom-up, which the loop at the end must match.
    out << InfoHeaderSize << qint32(argb.width()) << qint32(argb.height()) << quint16(1) << quint16(32)
        << quint32(3) /* bit fields */ << quint32(pixels) << qint32(argb.dotsPerMeterX())
        << qint32(argb.dotsPerMeterY()) << quint32(0) << quint32(0);
    // The masks for red, green, blue and alpha, in this order; they fit the layout of QRgb, so
    // pixels can be written unchanged.
    out << quint32(0x00FF0000) << quint32(0x0000FF00) << quint32(0x000000FF) << quint32(0xFF000000);
    out << quint32(0x73524742);  // "sRGB"
    // These 48 bytes complete the header: 40 + 16 for the masks + 4 for the colour space + 48 =
    // 108.
    for (int i = 0; i < 12; ++i) // end points and gamma, unused with sRGB
        out << quint32(0);
    // Rows bottom-up, each pixel as one little-endian 32-bit word.
    for (int y = argb.height() - 1; y >= 0; --y) {
        // At 32 bits per pixel a row is a multiple of 4 bytes anyway, so no padding has to be
        // written.
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            out << quint32(row[x]);
    }
    return bytes;
}

QImage Empty(int Width, int Height)
{
    // At least one pixel each way, because an image of width or height 0 would be null and could
    // not be encoded.
    QImage image(std::max(Width, 1), std::max(Height, 1), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

TImageErrors& ImageErrors()
{
    // Created at the first call and shared by all callers; the counters and the text keep growing
    // until someone resets them.
    static TImageErrors errors;
    return errors;
}

namespace {

const QString CrLf = QStringLiteral("\r\n");

void AddImageError(const QString& Line, bool Counted)
{
    // Each entry ends with a line break, so the text can be shown as it stands. An entry that is
    // not counted appears in the text only.
    ImageErrors().Text += Line + CrLf;
    if (Counted)
        ++ImageErrors().Count;
}

// The image with the pixels of the mask colour made transparent.
QImage Masked(const QImage& Image, const QColor& MaskColor)
{
    QImage masked = Image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is left out of the comparison, so a pixel matches by its colour alone.
    const QRgb mask = MaskColor.rgb() & 0xFFFFFF;
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0xFFFFFF) == mask)
                line[x] = 0;
    }
    return masked;
}

int Put(TImageList* ImageList, const QImage& Image, int ReplaceIndex)
{
    // A negative index means append. Otherwise the index is returned if the list has it, and -1 if
    // not.
    if (ReplaceIndex < 0)
        return ImageList->AddImage(Image);
    return ImageList->ReplaceImage(ReplaceIndex, Image) ? ReplaceIndex : -1;
}

} // namespace

// The suffix alone decides how the file is read, whatever its content. A missing PNG still appends
// a transparent placeholder, so the result is false although ImageIndex is valid. A missing BMP
// adds no entry and is noted without being counted, and an unreadable BMP goes to the protocol
// instead of the shared error record.
bool LoadBitmapInImageList(const QString& FileName, TImageList* ImageList, int& ImageIndex,
                           const QColor& MaskColor, int ReplaceIndex)
{
    if (!ImageList)
        return false;
    // From here on a failure leaves -1, except for the placeholder of a missing PNG. Without a
    // list the caller's value is left as it was.
    ImageIndex = -1;
    const QString suffix = QFileInfo(FileName).suffix().toUpper();
    const bool exists = QFileInfo(FileName).isFile();
    if (suffix == QLatin1String("PNG")) {
        if (!exists) {
            AddImageError(FileName, true);
            QImage empty(16, 16, QImage::Format_ARGB32);
            empty.fill(Qt::transparent);
            ImageIndex = ImageList->AddImage(empty);
            return false;
        }
        // Naming the format makes a file with other content behind this suffix fail instead of
        // being loaded.
        QImageReader reader(FileName, "PNG");
        QImage image;
        if (!reader.read(&image)) {
            AddImageError(reader.errorString() + QStringLiteral(" / ") + FileName, true);
            return false;
        }
        ImageIndex = Put(ImageList, image, ReplaceIndex);
        return ImageIndex >= 0;
    }
    if (suffix == QLatin1String("BMP")) {
        if (!exists) {
            AddImageError(QStringLiteral("Datei nicht vorhanden! ") + FileName, false);
            return false;
        }
        QImageReader reader(FileName, "BMP");
        QImage image;
        if (!reader.read(&image)) {
            if (ProtocolManager)
                ProtocolManager->SendToMainThread(ptError, QStringLiteral("Bilddatei ") + FileName +
                                                               QStringLiteral(" verursacht einen Fehler!") +
                                                               CrLf + reader.errorString());
            return false;
        }
        // Only bitmaps go through the mask colour; PNG images bring their own transparency.
        ImageIndex = Put(ImageList, Masked(image, MaskColor), ReplaceIndex);
        return ImageIndex >= 0;
    }
    AddImageError(QStringLiteral("Falscher Dateityp ") + FileName, true);
    return false;
}

namespace {

bool SaveImage(const QImage& Image, const char* Format, const QString& FileName)
{
    if (Image.isNull())
        return false;
    // The picture is encoded in memory first, so a failed encoding does not touch an existing
    // file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Written whole or not at all: a half-written picture helps nobody.
    return Image.save(&buffer, Format) && FileSystem::WriteWholeFile(FileName, bytes);
}

} // namespace

bool LoadBitmapInImageListEx(const QString& FileName, TImageList* ImageList, int& ImageIndex, bool Load,
                             int& Counter)
{
    // Magenta is the mask colour, and -1 appends the image. Counter stays unchanged on this path.
    if (Load)
        return LoadBitmapInImageList(FileName, ImageList, ImageIndex, QColor(0xFF, 0x00, 0xFF), -1);
    // Without loading, only the index is handed out: with Counter at 5, ImageIndex becomes 5 and
    // Counter 6. The result is false because no image was added.
    ImageIndex = Counter++;
    return false;
}

bool LoadAllBitmapsFromFolderInImageList(const QString& Path, TImageList* ImageList)
{
    if (Path.isEmpty() || !ImageList)
        return false;
    const QDir folder(Path);
    if (!folder.exists())
        return false;
    // The override cursors form a stack, so this call needs its restore below; a return added in
    // between would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Sorted by name, so the same folder content gives the same order of indices.
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const QString suffix = QFileInfo(name).suffix().toUpper();
        if (suffix != QLatin1String("PNG") && suffix != QLatin1String("BMP"))
            continue;
        int index = -1;
        // A file that fails does not stop the others. The function's result says only that the
        // folder could be searched.
        LoadBitmapInImageList(folder.filePath(name), ImageList, index);
    }
    QGuiApplication::restoreOverrideCursor();
    return true;
}

QImage AssignBitmapFromImageList(const TImageList* ImageList, int ImageIndex)
{
    // An index outside the list gives a null image as well, so callers need only one test.
    return ImageList ? ImageList->ImageAt(ImageIndex) : QImage();
}

int AddImageFromListToList(const TImageList* FromImageList, TImageList* ToImageList, int Index)
{
    if (!FromImageList || !ToImageList || Index < 0 || Index >= FromImageList->Count())
        return -1;
    return ToImageList->AddImage(FromImageList->ImageAt(Index));
}

void FillDefaultColorsInImageList(TImageList*) {}

QImage LoadDefaultFoto()
{
    const QString file = FolderDefs::ImagesFolder + QStringLiteral("/Bitmaps/Foto.Bmp");
    // The check comes first because LoadImageFile would report a missing file; here its absence is
    // accepted silently.
    return QFileInfo(file).isFile() ? LoadImageFile(file) : QImage();
}

void DrawDialogIcon(const TImageList* ImageList, QPainter& Painter, int ImageIndex)
{
    const QImage image = AssignBitmapFromImageList(ImageList, ImageIndex);
    if (!image.isNull())
        Painter.drawImage(0, 1, image);
}

int GetBoolImageIndex(bool)
{
    return -1;
}

void DrawValueInPngImageList(TImageList* ImageList, int Index, const QString& Value, const QColor& ValueColor,
                             int FontSize)
{
    QImage image = AssignBitmapFromImageList(ImageList, Index);
    if (image.isNull())
        return;
    // QPainter cannot draw on images with a colour table, and this format also keeps the
    // transparency around the text.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    DrawValueInImage(image, Value, ValueColor, FontSize);
    ImageList->ReplaceImage(Index, image);
}

bool ImageListLoadFromStream(TImageList* ImageList, QIODevice& Stream)
{
    const char* method = "TImageManager.ImageListLoadFromStream... ";
    QByteArray head;
    if (!ReadExactly(Stream, 4, head)) {
        ReportStream(method, QStringLiteral("keine Anzahl"));
        return false;
    }
    const qint32 count = qFromLittleEndian<qint32>(head.constData());
    // The sign is checked first, since a negative count would become a huge number in the unsigned
    // comparison.
    if (count < 0 || quint32(count) > MaxImages) {
        ReportStream(method, QStringLiteral("unmögliche Anzahl %1").arg(count));
        return false;
    }
    // The images are collected apart from the list, so a stream that breaks off at the third
    // bitmap does not leave the first two in it.
    QList<QImage> images;
    for (qint32 i = 0; i < count; ++i) {
        QImage image;
        QString why;
        if (!ReadBmp(Stream, image, why)) {
            ReportStream(method, QStringLiteral("Bild %1 von %2: %3").arg(i + 1).arg(count).arg(why));
            return false;
        }
        images.append(image);
    }
    // Without a list the images are still read and checked, which moves the stream past them.
    if (ImageList)
        for (const QImage& image : images)
            ImageList->AddImage(image);
    return true;
}

bool ImageListSaveToStream(const TImageList* ImageList, QIODevice& Stream)
{
    // A missing list is written like an empty one, as a count of 0.
    const qint32 count = ImageList ? ImageList->Count() : 0;
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(count, bytes.data());
    for (qint32 i = 0; i < count; ++i) {
        QImage image = ImageList->ImageAt(i);
        // Every counted entry needs a bitmap, because the reader expects one for each; a null
        // image is therefore replaced by a transparent one.
        const QByteArray bmp = EncodedBmp(image.isNull() ? Empty(16, 16) : image);
        if (bmp.isEmpty()) {
            ++ImageErrors().StreamCount;
            return false;
        }
        bytes += bmp;
    }
    // Nothing has been written before this point, so an image that cannot be encoded leaves the
    // stream untouched.
    return Stream.write(bytes) == bytes.size();
}

// Accepts both forms that LoadBitmatFromImageListAndPutToStream writes: a bare PNG image, or a
// flag byte with or without a bitmap behind it. InvertEmpty must be the same as when writing.
bool LoadBitmatFromStreamAndPutToImageList(QIODevice& Stream, TImageList* ImageList, int& ItemIndex,
                                           int Width, int Height, bool InvertEmpty)
{
    const char* method = "TImageManager.LoadBitmatFromStreamAndPutToImageList... ";
    ItemIndex = -1;
    QImage image;
    QString why;
    // The two forms cannot be confused: the written flag is 0 or 1, while a PNG image begins with
    // the byte 0x89.
    if (Stream.peek(8) == PngSignature) {
        if (!ReadPng(Stream, image, why)) {
            ReportStream(method, why);
            return false;
        }
    } else {
        QByteArray flag;
        if (!ReadExactly(Stream, 1, flag)) {
            ReportStream(method, QStringLiteral("kein Bild"));
            return false;
        }
        // The flag means the opposite with InvertEmpty, as it was written.
        const bool follows = InvertEmpty ? flag[0] != 0 : flag[0] == 0;
        // Without InvertEmpty a 0 announces a bitmap and a 1 an empty image. The stream holds no
        // size for the empty one, so it comes from the caller.
        if (!follows)
            image = Empty(Width, Height);
        else if (!ReadBmp(Stream, image, why)) {
            ReportStream(method, why);
            return false;
        }
    }
    // Without a list the image is read past and the index is 0, so a successful call does not
    // return -1.
    ItemIndex = ImageList ? ImageList->AddImage(image) : 0;
    return true;
}

bool LoadBitmatFromImageListAndPutToStream(QIODevice& Stream, const TImageList* ImageList, int ImageIndex,
                                           int Width, int Height, bool InvertEmpty, bool AsPng)
{
    if (!ImageList)
        return false;
    // An index outside the list gives a null image, which is written as an empty one and not
    // treated as an error.
    const QImage image = ImageList->ImageAt(ImageIndex);
    QByteArray bytes;
    if (AsPng) {
        // This form has no flag for an empty image, so a transparent one of the requested size is
        // written in full.
        bytes = Encoded(image.isNull() ? Empty(Width, Height) : image, "PNG");
    } else {
        const QByteArray bmp = EncodedBmp(image);
        // An image that exists but could not be encoded is counted as an error and then written as
        // empty, which keeps the stream readable.
        if (!image.isNull() && bmp.isEmpty())
            ++ImageErrors().StreamCount;
        const bool empty = bmp.isEmpty();
        // With InvertEmpty the flag is 1 when a bitmap follows, without it 0; the reader tests it
        // the same way.
        bytes.append(char(InvertEmpty ? !empty : empty));
        bytes += bmp;
    }
    // Only the PNG form can get here with nothing, since the other one has at least its flag byte.
    if (bytes.isEmpty()) {
        ++ImageErrors().StreamCount;
        return false;
    }
    return Stream.write(bytes) == bytes.size();
}

QByteArray BitmapToString(const QImage& Bitmap)
{
    return EncodedBmp(Bitmap);
}

bool StringToBitmap(QImage& Bitmap, const QByteArray& Bytes)
{
    QImage image;
    if (Bytes.size() > MaxImageBytes || !image.loadFromData(Bytes, "BMP"))
        return false;
    // Assigned only after successful decoding, so a failure leaves the caller's image as it was.
    Bitmap = image;
    return true;
}

bool CopyBitmapPixelToPngPixel(const QImage& Bitmap, QImage& Png, const QColor& TransparentColor)
{
    // A null Png is refused here too, because its size cannot equal that of a valid bitmap.
    if (Bitmap.isNull() || Bitmap.size() != Png.size())
        return false;
    const QImage source = Bitmap.convertToFormat(QImage::Format_ARGB32);
    QImage target(Png.size(), QImage::Format_ARGB32);
    // Pixels in the transparent colour are skipped below and keep this value, white with alpha
    // 0x7F. Of the old Png only the size counts; its pixels are replaced.
    target.fill(QColor::fromRgba(0x7FFFFFFF));
    const QRgb transparent = TransparentColor.rgb() & 0xFFFFFF;
    for (int y = 0; y < source.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            if ((from[x] & 0xFFFFFF) != transparent)
                to[x] = from[x];
    }
    Png = target;
    return true;
}

void DoBitmapTransparent(QImage& Bitmap, const QColor& Color)
{
    if (Bitmap.isNull())
        return;
    Bitmap = Bitmap.convertToFormat(QImage::Format_ARGB32);
    // The pixel in the bottom right corner names the colour to replace. It must be read before the
    // loop, which overwrites that pixel as well.
    const QRgb from = Bitmap.pixel(Bitmap.width() - 1, Bitmap.height() - 1);
    const QRgb to = Color.rgba();
    for (int y = 0; y < Bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(Bitmap.scanLine(y));
        for (int x = 0; x < Bitmap.width(); ++x)
            if (line[x] == from)
                line[x] = to;
    }
}

bool GetBitmapInfoHeader(const QImage& Bitmap, TBitmapInfoHeader& Header)
{
    if (Bitmap.isNull())
        return false;
    Header = TBitmapInfoHeader();
    Header.biWidth = Bitmap.width();
    Header.biHeight = Bitmap.height();
    Header.biBitCount = std::uint16_t(Bitmap.depth());
    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which makes 4
    // words or 16 bytes.
    const std::uint64_t row = (std::uint64_t(Bitmap.width()) * Header.biBitCount + 31) / 32 * 4;
    // The product is formed in 64 bits and capped, as the field holds only 32.
    Header.biSizeImage =
        std::uint32_t(std::min<std::uint64_t>(row * std::uint64_t(Bitmap.height()), 0xFFFFFFFF));
    Header.biXPelsPerMeter = Bitmap.dotsPerMeterX();
    Header.biYPelsPerMeter = Bitmap.dotsPerMeterY();
    Header.biClrUsed = std::uint32_t(Bitmap.colorCount());
    Header.biClrImportant = Header.biClrUsed;
    return true;
}

QString GetBitmapTransparentModeStr(const QImage& Bitmap)
{
    return Bitmap.hasAlphaChannel() ? QStringLiteral("tmAuto") : QStringLiteral("tmFixed");
}

QString GetBitmapPixelFormatStr(const QImage& Bitmap)
{
    // The name follows the storage format, not the use of alpha: RGB32 has no alpha channel but
    // takes 32 bits per pixel too.
    switch (Bitmap.format()) {
    case QImage::Format_Invalid:
        return QStringLiteral("pfDevice");
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return QStringLiteral("pf1bit");
    case QImage::Format_Indexed8:
        return QStringLiteral("pf8bit");
    case QImage::Format_RGB555:
        return QStringLiteral("pf15bit");
    case QImage::Format_RGB16:
        return QStringLiteral("pf16bit");
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        return QStringLiteral("pf24bit");
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return QStringLiteral("pf32bit");
    default:
        return QStringLiteral("pfCustom");
    }
}

namespace {

// The screen area (in desktop coordinates) of the screen; null, reported,
// when the platform gives no image of it.
QImage Grab(QScreen* Screen, QRect Rect, WId Window = 0)
{
    if (!Screen) {
        ReportStream("TImageManager.SaveScreen... ", QStringLiteral("kein Bildschirm"));
        return {};
    }
    const QRect area = Screen->geometry();
    // A null rectangle stands for the whole screen.
    if (Rect.isNull())
        Rect = area;
    // Qt expects the position relative to the screen, hence the subtraction: on a screen starting
    // at x = 1920, desktop position 2000 becomes 80. With a window given, the rectangle plays no
    // part.
    const QImage image =
        Window ? Screen->grabWindow(Window).toImage()
               : Screen->grabWindow(0, Rect.x() - area.x(), Rect.y() - area.y(), Rect.width(), Rect.height())
                     .toImage();
    // Some platforms refuse to hand out screen contents, so callers must expect a null image even
    // when a screen exists.
    if (image.isNull())
        ReportStream("TImageManager.SaveScreen... ",
                     QStringLiteral("die Plattform %1 gibt kein Bild des Bildschirms her")
                         .arg(QGuiApplication::platformName()));
    return image;
}

} // namespace

QImage SaveScreenToBitmap()
{
    return Grab(QGuiApplication::primaryScreen(), {});
}

bool SaveScreenToBitmap(QImage& Bitmap)
{
    const QImage image = SaveScreenToBitmap();
    if (image.isNull())
        return false;
    // Converted to 24 bits without alpha. The caller's image is replaced only when the grab
    // succeeded.
    Bitmap = image.convertToFormat(QImage::Format_RGB888);
    return true;
}

bool SaveScreenToBitmap(QImage& Bitmap, WId Window)
{
    const QImage image = Grab(QGuiApplication::primaryScreen(), {}, Window);
    if (image.isNull())
        return false;
    Bitmap = image.convertToFormat(QImage::Format_RGB888);
    return true;
}

bool SaveMonitorToBitmap(QImage& Bitmap, int MonitorNumber, bool Debug)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Screens are counted from 0. Only the report depends on Debug, not the result.
    if (MonitorNumber < 0 || MonitorNumber >= screens.size()) {
        if (Debug && ProtocolManager)
            ProtocolManager->SendToMainThread(
                ptError,
                QStringLiteral("(MonitorNumber < 0) or (MonitorNumber >= Screen.MonitorCount)! %1 %1")
                    .arg(screens.size()));
        return false;
    }
    const QImage image = Grab(screens[MonitorNumber], screens[MonitorNumber]->geometry());
    if (image.isNull())
        return false;
    Bitmap = image;
    return true;
}

QImage SaveScreen(int X1, int Y1, int X2, int Y2)
{
    // X2 and Y2 lie just outside the area, while this QRect constructor includes both corners: 0,
    // 0, 100, 50 gives 100 x 50 pixels.
    const QRect rect(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1));
    if (rect.isEmpty())
        return {};
    // The screen under the top left corner does the grabbing; a corner that lies on no screen
    // falls back to the primary one.
    QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    return Grab(screen ? screen : QGuiApplication::primaryScreen(), rect);
}

bool SaveScreenRectToFile(const QRect& Rect, const QString& FileName)
{
    // right() and bottom() name the last pixel inside, so 1 is added to get the outer edge
    // SaveScreen expects. A width of 100 from x = 10 has right() = 109 and is passed on as 110.
    return SaveImage(SaveScreen(Rect.left(), Rect.top(), Rect.right() + 1, Rect.bottom() + 1), "PNG",
                     FileName);
}

QByteArray SaveScreenToJPeg()
{
    // JPEG knows no alpha, so the image is converted first. A failed grab stays null through the
    // conversion and ends as an empty array.
    return Encoded(SaveScreenToBitmap().convertToFormat(QImage::Format_RGB32), "JPEG", 100);
}

QByteArray SaveScreenRectToJPeg(const QRect& Rect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const QImage image =
        SaveScreen(origin.x(), origin.y(), origin.x() + Rect.width(), origin.y() + Rect.height());
    return Encoded(image.convertToFormat(QImage::Format_RGB32), "JPEG", 100);
}

QImage FormImage(QWidget* Form)
{
    // The widget is rendered by itself, not copied from the screen, so windows lying over it do
    // not show.
    return Form ? Form->grab().toImage() : QImage();
}

bool PutFormImageToClipboard(QWidget* Form)
{
    const QImage image = FormImage(Form);
    if (image.isNull())
        return false;
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

bool PutControlImageToClipboard()
{
    // If none of the program's widgets is under the mouse, the pointer is null and the result is
    // false.
    return PutFormImageToClipboard(QApplication::widgetAt(QCursor::pos()));
}

bool SaveFormRectToFile(QWidget* Form, const QRect& Rect, const QString& FileName)
{
    if (!Form)
        return false;
    // An empty rectangle stands for the whole form.
    const QImage image = Rect.isEmpty() ? FormImage(Form) : Form->grab(Rect).toImage();
    return SaveImage(image, "PNG", FileName);
}

bool SaveActiveFormImageToFile(const QString& FileName)
{
    // With no active window the image is null, and no file is written.
    return SaveImage(FormImage(QApplication::activeWindow()), "BMP", FileName);
}

QImage LoadImageFile(const QString& FileName)
{
    QImageReader reader(FileName);
    QImage image;
    // The file check stands before the read, so a folder or a missing file is refused without
    // trying to decode it.
    if (!QFileInfo(FileName).isFile() || !reader.read(&image)) {
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError,
                                              QStringLiteral("TImageManager.LoadImageFile... Bilddatei ") +
                                                  FileName + QStringLiteral(" fehlt oder ist kein Bild!"));
        return {};
    }
    return image;
}

QImage GlyphStrip(const QImage& Image)
{
    if (Image.isNull())
        return {};
    QImage strip(Image.width() * 4, Image.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    // The copies stand side by side: for an image 16 wide they begin at 0, 16, 32 and 48 in a
    // strip of 64.
    for (int i = 0; i < 4; ++i)
        painter.drawImage(i * Image.width(), 1, Image);
    return strip;
}

QImage Thumbnail(const QImage& Source, const QSize& TargetSize, const QColor& ClearColor)
{
    if (TargetSize.isEmpty())
        return {};
    QImage target(TargetSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(ClearColor);
    // Leaves a margin of at least 3 pixels on each side. A target of 6 pixels or less in one
    // direction has no room and comes back merely filled.
    const QSize room = TargetSize - QSize(6, 6);
    if (Source.isNull() || room.isEmpty())
        return target;
    // Images are only made smaller, not larger. For a 100 x 100 target the room is 94 x 94, so a
    // 200 x 100 source becomes 94 x 47 and is placed at 3, 26.
    const QSize size = Source.size().boundedTo(room) == Source.size()
                           ? Source.size()
                           : Source.size().scaled(room, Qt::KeepAspectRatio);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect rect(
        QPoint((TargetSize.width() - size.width()) / 2, (TargetSize.height() - size.height()) / 2), size);
    painter.drawImage(rect, Source);
    return target;
}

void DrawValueInImage(QImage& Image, const QString& Value, const QColor& ValueColor, int FontSize)
{
    if (Image.isNull())
        return;
    QPainter painter(&Image);
    QFont font(QStringLiteral("Tahoma"));
    // Measured in pixels, so the text keeps its size whatever the screen resolution; Qt demands a
    // value above 0.
    font.setPixelSize(FontSize);
    painter.setFont(font);
    painter.setPen(ValueColor);
    // One or two characters are centred in a slightly shifted area, for a 16 x 16 image 13 x 15
    // pixels from x = 2. Longer values need the full width and start at the left edge.
    if (Value.size() < 3)
        painter.drawText(QRect(2, 0, Image.width() - 3, Image.height() - 1),
                         Qt::AlignCenter | Qt::TextSingleLine, Value);
    else
        painter.drawText(Image.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Value);
}

QByteArray ImagesToBytes(const QList<QImage>& Images, const QSize& Size)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // A header of three 32-bit numbers, count, width and height, which BytesToImages reads in the
    // same order. The size is only recorded; the images are not scaled to it.
    out << quint32(Images.size()) << qint32(Size.width()) << qint32(Size.height());
    for (const QImage& image : Images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The stream operator puts the length in front of the bytes, which is how the reader finds
        // the end of each image.
        out << png;
    }
    return bytes;
}

bool BytesToImages(const QByteArray& Bytes, QList<QImage>& Images, QSize& Size)
{
    Images.clear();
    QDataStream in(Bytes);
    // Must match the order set in ImagesToBytes, since it also governs the length prefixes.
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 count = 0;
    qint32 width = 0, height = 0;
    in >> count >> width >> height;
    if (in.status() != QDataStream::Ok || count > MaxImages || width < 0 || height < 0)
        return false;
    Size = QSize(width, height);
    for (quint32 i = 0; i < count; ++i) {
        // QDataStream checks the length prefix against the bytes left.
        QByteArray png;
        in >> png;
        QImage image;
        if (in.status() != QDataStream::Ok || !image.loadFromData(png, "PNG")) {
            // Images already decoded are dropped, so a failure does not hand out a partial list.
            Images.clear();
            return false;
        }
        Images.append(image);
    }
    return true;
}

void DrawBitmapToCell(QPainter& Painter, const QColor& Color, const QRect& CellRect, const QImage& Original,
                      QImage& Thumb, bool Refresh)
{
    // Returns before painting, so a cell without an image keeps its background.
    if (Original.isNull())
        return;
    // One pixel is left free on each side of the cell, so lines along its border are not painted
    // over.
    const QRect inner = CellRect.adjusted(1, 1, -1, -1);
    Painter.fillRect(inner, Color);
    // The thumbnail is kept by the caller and reused at each repaint. After a change of image,
    // colour or cell size it must be requested anew with Refresh.
    if (Thumb.isNull() || Refresh)
        Thumb = Thumbnail(Original, CellRect.size() - QSize(2, 2), Color);
    if (!Thumb.isNull())
        Painter.drawImage(CellRect.left() + 1, CellRect.top() + 1, Thumb);
}

void SetRoundedMask(QWidget* Widget)
{
    // The mask is calculated from the present size and does not follow the widget, so it has to be
    // set again after each resize.
    if (!Widget)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(Widget->rect()), 5, 5);
    Widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

namespace {

// The key the icon files are kept under.
const QByteArray PngCryptKey("Bild Code");
// An icon file is small; anything far larger is not one of them.
constexpr qint64 MaxPngFileSize = 64 * 1024 * 1024;

// Rewrites the file in place and returns its resulting content, or an empty array after a reported
// failure. A file already in the wanted state is returned unchanged, so a second call does not
// encrypt twice.
QByteArray CryptPng(const QString& FileName, bool Encrypt)
{
    const char* method =
        Encrypt ? "ImageManagerUtils.CryptPngFile... " : "ImageManagerUtils.UnCryptPngFile... ";
    auto fail = [&](const QString& Why) {
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError, QString::fromLatin1(method) + Why +
                                                           QStringLiteral(": ") + FileName);
        return QByteArray();
    };
    const QFileInfo info(FileName);
    if (!info.isFile() || info.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("keine PNG-Datei"));
    QByteArray bytes;
    if (!FileSystem::ReadWholeFile(FileName, bytes, nullptr, MaxPngFileSize))
        return fail(QStringLiteral("Datei nicht lesbar"));
    // Plain files are only encrypted, encrypted ones only decrypted.
    if (bytes.startsWith(PngSignature) != Encrypt)
        return bytes;
    // The buffer works directly on the bytes, so the result of the encryption stands in them
    // afterwards.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    const bool crypted = CryptUtils::CryptStreamDES(buffer, PngCryptKey, Encrypt);
    buffer.close();
    if (!crypted)
        return fail(QStringLiteral("Verschlüsselung fehlgeschlagen"));
    // Decrypted content must begin with the PNG signature. The test comes before the write, so a
    // wrong result does not replace the file.
    if (!Encrypt && !bytes.startsWith(PngSignature))
        return fail(QStringLiteral("Inhalt ist kein PNG-Bild"));
    if (!FileSystem::WriteWholeFile(FileName, bytes))
        return fail(QStringLiteral("Datei nicht schreibbar"));
    return bytes;
}

} // namespace

QByteArray CryptPngFile(const QString& FileName)
{
    return CryptPng(FileName, true);
}

QByteArray UnCryptPngFile(const QString& FileName)
{
    return CryptPng(FileName, false);
}

namespace {

// The rounded frame behind a control; the frame colour is its own.
class TRoundFrame : public QWidget
{
public:
    explicit TRoundFrame(QWidget* Parent) : QWidget(Parent)
    {
        // Mouse events pass through the frame to whatever lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor FrameColor = QColor(0xC0, 0xC0, 0xC0);

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor back = RoundedControlParentColor(this);
        // The whole area is filled first, so the corners outside the rounding show the colour of
        // the surroundings.
        painter.fillRect(rect(), back);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(FrameColor, 1));
        painter.setBrush(back);
        // The half pixel puts the line of width 1 on pixel centres; without it, antialiasing would
        // spread it over two rows.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    }
};

} // namespace

// Creates the frame at the first call and only fits it to the control later, so it must be called
// again when the control moves or changes size. RoundBox belongs to the caller and identifies the
// frame between calls.
void DrawRoundImage(QWidget* Control, QPointer<QWidget>& RoundBox)
{
    if (!Control || !Control->parentWidget())
        return;
    // The guarded pointer turns null when the frame is destroyed, for example with its parent, and
    // a new one is then created.
    if (!RoundBox) {
        RoundBox = new TRoundFrame(Control->parentWidget());
        // The frame is a child of the control's parent, not of the control, so without this
        // connection it would remain after the control is gone.
        QObject::connect(Control, &QObject::destroyed, RoundBox, &QObject::deleteLater);
    }
    const QRect at = Control->geometry();
    RoundBox->setGeometry(at.x() - 1, at.y() - 1, at.width() + 1, at.height() + 1);
    // Painted behind the control, as a frame is.
    RoundBox->stackUnder(Control);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    RoundBox->show();
    RoundBox->update();
}

// Group boxes and top-level windows show the window colour, other parents the base colour of input
// fields. Without a parent the control's own palette is used, and without a control that of the
// application.
QColor RoundedControlParentColor(const QWidget* Control)
{
    const QWidget* parent = Control ? Control->parentWidget() : nullptr;
    if (parent && (qobject_cast<const QGroupBox*>(parent) || parent->isWindow()))
        return parent->palette().color(QPalette::Window);
    const QWidget* from = parent ? parent : Control;
    return (from ? from->palette() : QApplication::palette()).color(QPalette::Base);
}

} // namespace ImageManagerUtils

// Compares without regard to case and returns the first match, or null. The pointer leads into
// Items and is valid only as long as that list is not changed.
const TBackgroundImages::TBackgroundImage*
TBackgroundImages::BackgroundImageOfFileName(const QString& FileName) const
{
    for (const TBackgroundImage& item : Items)
        if (item.FileName.compare(FileName, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}
