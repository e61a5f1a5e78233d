// Kind buttons with glyph strips, and the image helpers.
#include "client/ui/ButtonsEx.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/ImageManagerUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ImageManagerUtils;

namespace {

QImage Filled(int Width, int Height, QColor Color)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Color);
    return image;
}

TEST(ButtonsImagesTest, KindsSetRolesAndResults)
{
    struct
    {
        TBitBtnKind Kind;
        bool Default;
        bool Cancel;
        int Result;
        const char* Caption;
    } cases[] = {
        {bkOK, true, false, mrOk, "OK"},
        {bkCancel, false, true, mrCancel, "Abbrechen"},
        {bkHelp, false, false, mrNone, "&Hilfe"},
        {bkYes, true, false, mrYes, "&Ja"},
        {bkNo, false, true, mrNo, "&Nein"},
        {bkClose, false, false, mrNone, "&Schließen"},
        {bkAbort, false, false, mrAbort, "Abbrechen"},
        {bkRetry, false, false, mrRetry, "&Wiederholen"},
        {bkIgnore, false, false, mrIgnore, "&Ignorieren"},
        {bkAll, false, false, mrAll, "&Alle"},
    };
    for (const auto& c : cases) {
        TBitBtnEx button;
        button.SetKind(c.Kind);
        EXPECT_EQ(button.Kind(), c.Kind) << c.Caption;
        EXPECT_EQ(button.isDefault(), c.Default) << c.Caption;
        EXPECT_EQ(button.Cancel(), c.Cancel) << c.Caption;
        EXPECT_EQ(button.ModalResult(), c.Result) << c.Caption;
        EXPECT_EQ(button.text(), QString::fromUtf8(c.Caption));
    }
    // The icons are the style's own; every style has those of OK and Abbrechen.
    TBitBtnEx okIcon;
    okIcon.SetKind(bkOK);
    EXPECT_FALSE(okIcon.icon().isNull());

    TBitBtnEx yes;
    yes.SetKind(bkYes);
    yes.SetModalResult(mrOk);
    EXPECT_EQ(yes.Kind(), bkCustom);
    TBitBtnEx ok;
    ok.SetKind(bkOK);
    ok.SetGlyph(Filled(16, 16, Qt::red));
    EXPECT_EQ(ok.Kind(), bkCustom);
}

TEST(ButtonsImagesTest, GlyphStripsCountTheirImages)
{
    TBitBtnEx button;
    button.SetGlyph(Filled(64, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 4);
    button.SetGlyph(Filled(80, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 1);
    button.SetGlyph(Filled(32, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 2);
    button.SetGlyph(Filled(50, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 2);
    button.SetNumGlyphs(9);
    EXPECT_EQ(button.NumGlyphs(), 4);
    button.SetNumGlyphs(0);
    EXPECT_EQ(button.NumGlyphs(), 4);
}

TEST(ButtonsImagesTest, KindButtonsEndTheirDialog)
{
    QDialog dialog;
    auto* yes = new TBitBtnEx(&dialog);
    yes->SetKind(bkYes);
    auto* no = new TBitBtnEx(&dialog);
    no->SetKind(bkNo);
    dialog.show();
    yes->click();
    EXPECT_EQ(dialog.result(), mrYes);
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.activateWindow();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), mrNo);

    QWidget window;
    auto* close = new TBitBtnEx(&window);
    close->SetKind(bkClose);
    window.show();
    close->click();
    EXPECT_FALSE(window.isVisible());

    // In a dialog the focused button becomes its default: a Schließen
    // button with the focus still closes.
    QDialog closing;
    auto* closeInDialog = new TBitBtnEx(&closing);
    closeInDialog->SetKind(bkClose);
    closing.show();
    closing.activateWindow();
    closeInDialog->setFocus();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return closeInDialog->isDefault(); }));
    closeInDialog->click();
    EXPECT_FALSE(closing.isVisible());
}

TEST(ButtonsImagesTest, AHelpButtonShowsTheNearestHelpTextAndEndsNothing)
{
    QDialog dialog;
    dialog.setWhatsThis(QStringLiteral("Hier wird das Passwort eingegeben."));
    auto* panel = new QWidget(&dialog);
    auto* help = new TBitBtnEx(panel);
    help->SetKind(bkHelp);
    auto* bare = new TBitBtnEx(&dialog);
    EXPECT_EQ(TBitBtnEx::HelpTextOf(help), QStringLiteral("Hier wird das Passwort eingegeben."));
    panel->setWhatsThis(QStringLiteral("Die Eingaben des Bereichs."));
    EXPECT_EQ(TBitBtnEx::HelpTextOf(help), QStringLiteral("Die Eingaben des Bereichs."));
    EXPECT_EQ(TBitBtnEx::HelpTextOf(nullptr), QString());
    QWidget alone;
    EXPECT_EQ(TBitBtnEx::HelpTextOf(&alone), QString());
    (void)bare;

    dialog.show();
    help->click();
    EXPECT_TRUE(dialog.isVisible()) << "help ends no dialog";
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(TestSupport::WaitUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QWhatsThat")
                return true;
        return false;
    }));
}

TEST(ButtonsImagesTest, ButtonsLook)
{
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    for (TBitBtnKind kind : {bkOK, bkCancel, bkYes, bkNo, bkClose}) {
        auto* button = new TBitBtnEx;
        button->SetKind(kind);
        layout->addWidget(button);
    }
    QImage glyph = Filled(16, 16, Qt::transparent);
    {
        QPainter painter(&glyph);
        painter.setBrush(QColor(0x2E, 0x7D, 0x32));
        painter.drawEllipse(2, 2, 12, 12);
    }
    DrawValueInImage(glyph, QStringLiteral("3"), Qt::white, 10);
    auto* custom = new TBitBtnEx;
    custom->setText(QStringLiteral("Senden"));
    custom->SetGlyph(GlyphStrip(glyph));
    layout->addWidget(custom);
    EXPECT_EQ(custom->NumGlyphs(), 4);
    bar.resize(bar.sizeHint());
    ClientShots::Save(bar, QStringLiteral("buttons-kinds"));
}

TEST(ButtonsImagesTest, ImagesLoadScaleAndTravelAsBytes)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Filled(40, 20, Qt::green).save(png));
    EXPECT_EQ(LoadImageFile(png).size(), QSize(40, 20));
    {
        TProtocolCapture capture;
        EXPECT_TRUE(LoadImageFile(dir.filePath(QStringLiteral("fehlt.png"))).isNull());
        QFile bad(dir.filePath(QStringLiteral("b.png")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("kein Bild");
        bad.close();
        EXPECT_TRUE(LoadImageFile(bad.fileName()).isNull());
        EXPECT_EQ(capture.Texts(ptError).size(), 2);
    }

    const QImage strip = GlyphStrip(Filled(16, 16, Qt::red));
    EXPECT_EQ(strip.size(), QSize(64, 16));
    EXPECT_EQ(strip.pixelColor(48, 1), QColor(Qt::red));
    EXPECT_EQ(strip.pixelColor(48, 0).alpha(), 0);

    const QImage thumb = Thumbnail(Filled(200, 100, Qt::blue), QSize(56, 56), Qt::white);
    EXPECT_EQ(thumb.size(), QSize(56, 56));
    EXPECT_EQ(thumb.pixelColor(28, 28), QColor(Qt::blue));
    EXPECT_EQ(thumb.pixelColor(28, 10), QColor(Qt::white));
    EXPECT_EQ(thumb.pixelColor(3, 28), QColor(Qt::blue));
    EXPECT_EQ(thumb.pixelColor(2, 28), QColor(Qt::white));

    QSize size;
    QList<QImage> images;
    const QByteArray bytes =
        ImagesToBytes({Filled(16, 16, Qt::red), Filled(16, 16, Qt::blue)}, QSize(16, 16));
    ASSERT_TRUE(BytesToImages(bytes, images, size));
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(size, QSize(16, 16));
    EXPECT_EQ(images[1].pixelColor(5, 5), QColor(Qt::blue));
    // Cut short, or claiming more images than it holds: refused.
    EXPECT_FALSE(BytesToImages(bytes.left(bytes.size() - 10), images, size));
    EXPECT_TRUE(images.isEmpty());
    QByteArray claims = bytes;
    claims[0] = char(3);
    EXPECT_FALSE(BytesToImages(claims, images, size));
    claims[3] = char(0x7F);
    EXPECT_FALSE(BytesToImages(claims, images, size));
}

TEST(ButtonsImagesTest, PngFilesAreEncryptedAndDecryptedInPlaceOnlyOnce)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Kalender.png"));
    ASSERT_TRUE(Filled(16, 16, Qt::red).save(name, "PNG"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray plain = file.readAll();
    file.close();
    auto content = [&] {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const QByteArray crypted = CryptPngFile(name);
    ASSERT_FALSE(crypted.isEmpty());
    EXPECT_FALSE(crypted.startsWith("\x89PNG"));
    EXPECT_EQ(content(), crypted);
    EXPECT_EQ(CryptPngFile(name), crypted) << "an encrypted file is not encrypted twice";
    EXPECT_EQ(content(), crypted);

    EXPECT_EQ(UnCryptPngFile(name), plain);
    EXPECT_EQ(content(), plain);
    EXPECT_EQ(UnCryptPngFile(name), plain) << "a plain file stays as it is";
    EXPECT_FALSE(LoadImageFile(name).isNull());

    // Other files, missing ones and content that is no encrypted image are
    // left as they were and reported.
    TProtocolCapture capture;
    auto write = [&](const QString& Name, const QByteArray& Bytes) {
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return f.fileName();
    };
    EXPECT_TRUE(CryptPngFile(write(QStringLiteral("Liesmich.txt"), "kein Bild")).isEmpty());
    EXPECT_TRUE(UnCryptPngFile(dir.filePath(QStringLiteral("fehlt.png"))).isEmpty());
    const QString broken = write(QStringLiteral("kaputt.PNG"), "weder PNG noch verschluesselt");
    EXPECT_TRUE(UnCryptPngFile(broken).isEmpty());
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray("weder PNG noch verschluesselt"));
    EXPECT_EQ(capture.Texts(ptError).filter(QStringLiteral("PngFile... ")).size(), 3);
}

TEST(ButtonsImagesTest, RoundedMaskCutsTheCorners)
{
    QWidget widget;
    widget.resize(40, 20);
    SetRoundedMask(&widget);
    EXPECT_FALSE(widget.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(widget.mask().contains(QPoint(39, 19)));
    EXPECT_TRUE(widget.mask().contains(QPoint(20, 10)));
    EXPECT_TRUE(widget.mask().contains(QPoint(20, 0)));
}

TEST(ButtonsImagesTest, BackgroundImagesByFileNameIgnoringCase)
{
    TBackgroundImages images;
    EXPECT_EQ(images.BackgroundImageOfFileName(QStringLiteral("C:\\A.BMP")), nullptr);
    images.Add(Filled(4, 4, Qt::red), QStringLiteral("c:\\a.bmp"));
    ASSERT_NE(images.BackgroundImageOfFileName(QStringLiteral("C:\\A.BMP")), nullptr);
    EXPECT_EQ(images.BackgroundImageOfFileName(QStringLiteral("C:\\A.BMP"))->FileName,
              QStringLiteral("c:\\a.bmp"));
}

} // namespace

namespace {

TEST(ButtonsImagesTest, ImageFilesGoIntoTheListOrIntoTheErrorText)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("gruen.png"));
    ASSERT_TRUE(Filled(16, 16, Qt::green).save(png));
    const QString bmp = dir.filePath(QStringLiteral("maske.BMP"));
    QImage masked = Filled(16, 16, QColor(0xFF, 0x00, 0xFF));
    masked.setPixelColor(8, 8, Qt::blue);
    ASSERT_TRUE(masked.convertToFormat(QImage::Format_RGB32).save(bmp, "BMP"));
    const QString broken = dir.filePath(QStringLiteral("kaputt.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Bild");
    file.close();
    const QString missingPng = dir.filePath(QStringLiteral("fehlt.png"));
    const QString missingBmp = dir.filePath(QStringLiteral("fehlt.bmp"));
    const QString gif = dir.filePath(QStringLiteral("bild.gif"));

    ImageErrors() = {};
    TImageList list;
    TProtocolCapture capture;
    struct TCase
    {
        QString File;
        int ReplaceIndex;
        bool Loaded;
        int ImageIndex;
        QString ErrorLine; // empty: none
        bool Counted;
    };
    const TCase cases[] = {
        {png, -1, true, 0, {}, false},
        {bmp, -1, true, 1, {}, false},
        {png, 0, true, 0, {}, false},                 // in place of the first image
        {missingPng, -1, false, 2, missingPng, true}, // an empty image keeps the indices in step
        {missingBmp, -1, false, -1, QStringLiteral("Datei nicht vorhanden! ") + missingBmp, false},
        {broken, -1, false, -1, QStringLiteral(" / ") + broken, true},
        {gif, -1, false, -1, QStringLiteral("Falscher Dateityp ") + gif, true},
    };
    for (const TCase& c : cases) {
        const TImageErrors before = ImageErrors();
        int index = 99;
        EXPECT_EQ(LoadBitmapInImageList(c.File, &list, index, QColor(0xFF, 0x00, 0xFF), c.ReplaceIndex),
                  c.Loaded)
            << c.File.toStdString();
        EXPECT_EQ(index, c.ImageIndex) << c.File.toStdString();
        const QString added = ImageErrors().Text.mid(before.Text.size());
        if (c.ErrorLine.isEmpty())
            EXPECT_TRUE(added.isEmpty()) << c.File.toStdString();
        else
            EXPECT_TRUE(added.endsWith(c.ErrorLine + QStringLiteral("\r\n"))) << added.toStdString();
        EXPECT_EQ(ImageErrors().Count - before.Count, c.Counted ? 1 : 0) << c.File.toStdString();
    }
    EXPECT_EQ(list.Count(), 3);
    const QImage bitmap = list.IconAt(1).pixmap(16, 16).toImage();
    EXPECT_EQ(bitmap.pixelColor(0, 0).alpha(), 0) << "the mask colour is transparent";
    EXPECT_EQ(bitmap.pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_EQ(capture.Texts(ptError).size(), 0);

    const QString brokenBmp = dir.filePath(QStringLiteral("kaputt.bmp"));
    ASSERT_TRUE(QFile::copy(broken, brokenBmp));
    int index = 0;
    EXPECT_FALSE(LoadBitmapInImageList(brokenBmp, &list, index));
    ASSERT_EQ(capture.Texts(ptError).size(), 1);
    EXPECT_TRUE(capture.Texts(ptError)[0].startsWith(QStringLiteral("Bilddatei ") + brokenBmp +
                                                     QStringLiteral(" verursacht einen Fehler!\r\n")));
    EXPECT_FALSE(LoadBitmapInImageList(png, nullptr, index));
    ImageErrors() = {};
}

TEST(ButtonsImagesTest, WindowAndControlImagesGoToTheClipboardAndToFiles)
{
    QWidget form;
    form.resize(120, 80);
    form.setAutoFillBackground(true);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, Qt::red);
    form.setPalette(palette);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    ASSERT_TRUE(PutFormImageToClipboard(&form));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), form.size() * form.devicePixelRatio());
    EXPECT_EQ(copied.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_FALSE(PutFormImageToClipboard(nullptr));

    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("teil.png"));
    ASSERT_TRUE(SaveFormRectToFile(&form, QRect(10, 10, 30, 20), part));
    EXPECT_EQ(QImage(part).size(), QSize(30, 20));
    const QString whole = dir.filePath(QStringLiteral("ganz.png"));
    ASSERT_TRUE(SaveFormRectToFile(&form, {}, whole));
    EXPECT_EQ(QImage(whole).pixelColor(60, 40), QColor(Qt::red));
    EXPECT_FALSE(SaveFormRectToFile(nullptr, {}, whole));
    EXPECT_FALSE(SaveFormRectToFile(&form, {}, dir.filePath(QStringLiteral("fehlt/x.png"))));

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QString active = dir.filePath(QStringLiteral("aktiv.bmp"));
    ASSERT_TRUE(SaveActiveFormImageToFile(active));
    EXPECT_EQ(QImage(active, "BMP").size(), form.size() * form.devicePixelRatio());
}

} // namespace
