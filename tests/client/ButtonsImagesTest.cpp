// Kind buttons with glyph strips, and the image helpers.
#include "client/ui/ButtonsEx.h"
#include "client/ui/ImageManagerUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <QApplication>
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
