#include "client/ui/ImageManagerUtils.h"

#include "client/ui/ImageListUtils.h"
#include "core/CryptUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDataStream>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace ImageManagerUtils {

namespace {

constexpr quint32 MaxImages = 4096;

} // namespace

TImageErrors& ImageErrors()
{
    static TImageErrors errors;
    return errors;
}

namespace {

const QString CrLf = QStringLiteral("\r\n");

void AddImageError(const QString& Line, bool Counted)
{
    ImageErrors().Text += Line + CrLf;
    if (Counted)
        ++ImageErrors().Count;
}

// The image with the pixels of the mask colour made transparent.
QImage Masked(const QImage& Image, const QColor& MaskColor)
{
    QImage masked = Image.convertToFormat(QImage::Format_ARGB32);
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
    if (ReplaceIndex < 0)
        return ImageList->AddImage(Image);
    return ImageList->ReplaceImage(ReplaceIndex, Image) ? ReplaceIndex : -1;
}

} // namespace

bool LoadBitmapInImageList(const QString& FileName, TImageList* ImageList, int& ImageIndex,
                           const QColor& MaskColor, int ReplaceIndex)
{
    if (!ImageList)
        return false;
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
        ImageIndex = Put(ImageList, Masked(image, MaskColor), ReplaceIndex);
        return ImageIndex >= 0;
    }
    AddImageError(QStringLiteral("Falscher Dateityp ") + FileName, true);
    return false;
}

QImage FormImage(QWidget* Form)
{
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
    return PutFormImageToClipboard(QApplication::widgetAt(QCursor::pos()));
}

namespace {

bool SaveImage(const QImage& Image, const char* Format, const QString& FileName)
{
    if (Image.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Written whole or not at all: a half-written picture helps nobody.
    return Image.save(&buffer, Format) && FileSystem::WriteWholeFile(FileName, bytes);
}

} // namespace

bool SaveFormRectToFile(QWidget* Form, const QRect& Rect, const QString& FileName)
{
    if (!Form)
        return false;
    const QImage image = Rect.isEmpty() ? FormImage(Form) : Form->grab(Rect).toImage();
    return SaveImage(image, "PNG", FileName);
}

bool SaveActiveFormImageToFile(const QString& FileName)
{
    return SaveImage(FormImage(QApplication::activeWindow()), "BMP", FileName);
}

QImage LoadImageFile(const QString& FileName)
{
    QImageReader reader(FileName);
    QImage image;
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
    const QSize room = TargetSize - QSize(6, 6);
    if (Source.isNull() || room.isEmpty())
        return target;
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
    font.setPixelSize(FontSize);
    painter.setFont(font);
    painter.setPen(ValueColor);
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
    out << quint32(Images.size()) << qint32(Size.width()) << qint32(Size.height());
    for (const QImage& image : Images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        out << png;
    }
    return bytes;
}

bool BytesToImages(const QByteArray& Bytes, QList<QImage>& Images, QSize& Size)
{
    Images.clear();
    QDataStream in(Bytes);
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
            Images.clear();
            return false;
        }
        Images.append(image);
    }
    return true;
}

void SetRoundedMask(QWidget* Widget)
{
    if (!Widget)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(Widget->rect()), 5, 5);
    Widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

namespace {

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);
// The key the icon files are kept under.
const QByteArray PngCryptKey("Bild Code");
// An icon file is small; anything far larger is not one of them.
constexpr qint64 MaxPngFileSize = 64 * 1024 * 1024;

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
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    const bool crypted = CryptUtils::CryptStreamDES(buffer, PngCryptKey, Encrypt);
    buffer.close();
    if (!crypted)
        return fail(QStringLiteral("Verschlüsselung fehlgeschlagen"));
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

} // namespace ImageManagerUtils

const TBackgroundImages::TBackgroundImage*
TBackgroundImages::BackgroundImageOfFileName(const QString& FileName) const
{
    for (const TBackgroundImage& item : Items)
        if (item.FileName.compare(FileName, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}
