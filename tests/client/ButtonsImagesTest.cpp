// Kind buttons with glyph strips, and the image helpers.
#include "client/ui/ActionUtils.h"
#include "client/ui/ButtonsEx.h"
#include "client/ui/ClipboardUtils.h"
#include "client/ui/FormManagerUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/ImageManagerUtils.h"
#include "core/FolderDefs.h"
#include "tests/client/ClientShots.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace ImageManagerUtils;

namespace {

// Format_ARGB32 keeps an alpha channel, so Qt::transparent works as a fill colour and the tests
// can read alpha values back with pixelColor.
QImage Filled(int Width, int Height, QColor Color)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Color);
    return image;
}

// Shows the window in one colour.
void ShowFilled(QWidget& Form, QColor Colour)
{
    Form.setAutoFillBackground(true);
    // palette() returns a const reference, so the palette is copied, changed and set again; only
    // the Window role is touched.
    QPalette palette = Form.palette();
    palette.setColor(QPalette::Window, Colour);
    Form.setPalette(palette);
    Form.show();
}

TEST(ButtonsImagesTest, KindsSetRolesAndResults)
{
    // Each row holds what SetKind must derive from the kind alone. bkCancel and bkAbort share a
    // caption, but only bkCancel also acts as the Cancel button. bkHelp and bkClose carry mrNone,
    // so their effect cannot come from a modal result.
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
        // The table holds UTF-8 bytes, so the ß of "&Schließen" compares correctly only when
        // decoded as UTF-8.
        EXPECT_EQ(button.text(), QString::fromUtf8(c.Caption));
    }
    // The icons are the style's own; every style has those of OK and Abbrechen.
    TBitBtnEx okIcon;
    okIcon.SetKind(bkOK);
    EXPECT_FALSE(okIcon.icon().isNull());

    // A button counts as a standard kind only while it keeps that kind's result and picture.
    // Giving a bkYes button mrOk, or a bkOK button a glyph of its own, turns the kind into
    // bkCustom.
    TBitBtnEx yes;
    yes.SetKind(bkYes);
    yes.SetModalResult(mrOk);
    EXPECT_EQ(yes.Kind(), bkCustom);
    TBitBtnEx ok;
    ok.SetKind(bkOK);
    ok.SetGlyph(Filled(16, 16, Qt::red));
    EXPECT_EQ(ok.Kind(), bkCustom);
}

// The number of images follows from width over height when the division is even and gives at most
// four: 64/16 is 4 and 32/16 is 2. 80/16 would be 5, so the whole picture counts as one image.
TEST(ButtonsImagesTest, GlyphStripsCountTheirImages)
{
    TBitBtnEx button;
    button.SetGlyph(Filled(64, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 4);
    button.SetGlyph(Filled(80, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 1);
    button.SetGlyph(Filled(32, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 2);
    // 50 is no multiple of 16, so no count follows from the size; the expected 2 is the count that
    // the 32 pixel strip before it had set. The order of these glyphs therefore matters.
    button.SetGlyph(Filled(50, 16, Qt::blue));
    EXPECT_EQ(button.NumGlyphs(), 2);
    // A count above the limit ends at 4, and the 0 after it leaves that 4 in place.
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
    // The dialog is only shown, not run with exec(), yet the click must still hide it and leave
    // the button's modal result in result().
    yes->click();
    EXPECT_EQ(dialog.result(), mrYes);
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.activateWindow();
    // A plain QDialog answers Escape with reject() and result 0. The expected mrNo is the No
    // button's own result, so the key has to take effect through the button that SetKind made the
    // Cancel button.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), mrNo);

    // A plain QWidget has no modal result to end with, so here the Close kind has to close the
    // window itself.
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
    // Qt makes an auto-default button the default when it receives the focus, and the focus
    // arrives only once the window is active. The activation comes through the event loop, so the
    // state is waited for and not read at once.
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
    // The panel has no help text yet, so the search goes from the button past the panel up to the
    // dialog. Once the panel has a text of its own, that nearer one wins.
    EXPECT_EQ(TBitBtnEx::HelpTextOf(help), QStringLiteral("Hier wird das Passwort eingegeben."));
    panel->setWhatsThis(QStringLiteral("Die Eingaben des Bereichs."));
    EXPECT_EQ(TBitBtnEx::HelpTextOf(help), QStringLiteral("Die Eingaben des Bereichs."));
    // Neither a missing widget nor one without a help text anywhere above it is an error: both
    // give an empty string.
    EXPECT_EQ(TBitBtnEx::HelpTextOf(nullptr), QString());
    QWidget alone;
    EXPECT_EQ(TBitBtnEx::HelpTextOf(&alone), QString());
    (void)bare;

    dialog.show();
    help->click();
    EXPECT_TRUE(dialog.isVisible()) << "help ends no dialog";
    // A QDialog starts with result 0, so 0 here means that the click has set no result.
    EXPECT_EQ(dialog.result(), 0);
    // Qt shows the help text in an internal popup class that no public header declares, so it is
    // looked for by class name among the top-level widgets. It may appear after the click has
    // returned, hence the wait.
    EXPECT_TRUE(TestSupport::WaitUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QWhatsThat")
                return true;
        return false;
    }));
}

// This test mainly produces a picture of the buttons side by side for ClientShots; the number of
// glyphs is the one value it checks.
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
        // The inner block ends the painter before DrawValueInImage gets the same image, because an
        // image can have only one active painter at a time.
        QPainter painter(&glyph);
        painter.setBrush(QColor(0x2E, 0x7D, 0x32));
        painter.drawEllipse(2, 2, 12, 12);
    }
    DrawValueInImage(glyph, QStringLiteral("3"), Qt::white, 10);
    auto* custom = new TBitBtnEx;
    custom->setText(QStringLiteral("Senden"));
    // GlyphStrip turns the single 16x16 picture into a 64x16 strip, from which SetGlyph derives
    // the four images checked below.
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
        // Both failures, the missing file and the file with text instead of a picture, return a
        // null image and write one error each, which makes the two entries counted at the end of
        // the block.
        TProtocolCapture capture;
        EXPECT_TRUE(LoadImageFile(dir.filePath(QStringLiteral("fehlt.png"))).isNull());
        QFile bad(dir.filePath(QStringLiteral("b.png")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("kein Bild");
        // The file is closed first so that the text is on disk when LoadImageFile opens it.
        bad.close();
        EXPECT_TRUE(LoadImageFile(bad.fileName()).isNull());
        EXPECT_EQ(capture.Texts(ptError).size(), 2);
    }

    const QImage strip = GlyphStrip(Filled(16, 16, Qt::red));
    EXPECT_EQ(strip.size(), QSize(64, 16));
    // x = 48 is the first column of the fourth image (3 * 16). Row 0 is transparent there and row
    // 1 is red, so the fourth image sits one pixel lower than its cell.
    EXPECT_EQ(strip.pixelColor(48, 1), QColor(Qt::red));
    EXPECT_EQ(strip.pixelColor(48, 0).alpha(), 0);

    // The picture keeps its proportions and is centred with a margin. Blue starts at x = 3, which
    // leaves 50 of the 56 columns; at 2:1 that makes about 25 rows around the middle, so y = 10
    // still shows the white background.
    const QImage thumb = Thumbnail(Filled(200, 100, Qt::blue), QSize(56, 56), Qt::white);
    EXPECT_EQ(thumb.size(), QSize(56, 56));
    EXPECT_EQ(thumb.pixelColor(28, 28), QColor(Qt::blue));
    EXPECT_EQ(thumb.pixelColor(28, 10), QColor(Qt::white));
    EXPECT_EQ(thumb.pixelColor(3, 28), QColor(Qt::blue));
    EXPECT_EQ(thumb.pixelColor(2, 28), QColor(Qt::white));

    QSize size;
    QList<QImage> images;
    // The byte form carries the number of images and their common size, so the reader needs no
    // other information to rebuild the list.
    const QByteArray bytes =
        ImagesToBytes({Filled(16, 16, Qt::red), Filled(16, 16, Qt::blue)}, QSize(16, 16));
    ASSERT_TRUE(BytesToImages(bytes, images, size));
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(size, QSize(16, 16));
    EXPECT_EQ(images[1].pixelColor(5, 5), QColor(Qt::blue));
    // Cut short, or claiming more images than it holds: refused.
    EXPECT_FALSE(BytesToImages(bytes.left(bytes.size() - 10), images, size));
    // The list still held the two images of the successful read; a refused read empties it and
    // does not leave old images that could pass for new ones.
    EXPECT_TRUE(images.isEmpty());
    QByteArray claims = bytes;
    // Read as a little-endian count, the first byte turns 2 images into 3, one more than the data
    // holds. Setting byte 3 to 0x7F then gives 0x7F000003, a count that must be refused before
    // memory is reserved for it.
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
    // The untouched bytes are kept because decryption must restore the file byte for byte, not
    // just an equal picture.
    const QByteArray plain = file.readAll();
    file.close();
    // The file is read anew on each call, so the checks compare the returned bytes with what is
    // really on disk.
    auto content = [&] {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const QByteArray crypted = CryptPngFile(name);
    ASSERT_FALSE(crypted.isEmpty());
    // A PNG file begins with the byte 0x89 and "PNG". With that signature gone, the file no longer
    // looks like a plain PNG, and this difference lets a repeated call recognise the state of the
    // file.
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
    // The QFile is closed by its destructor when the lambda returns, so the bytes are on disk
    // before the caller hands the returned name to the next function.
    auto write = [&](const QString& Name, const QByteArray& Bytes) {
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return f.fileName();
    };
    // The extension decides first: a text file is refused for encryption, with an empty result as
    // the sign of failure.
    EXPECT_TRUE(CryptPngFile(write(QStringLiteral("Liesmich.txt"), "kein Bild")).isEmpty());
    EXPECT_TRUE(UnCryptPngFile(dir.filePath(QStringLiteral("fehlt.png"))).isEmpty());
    const QString broken = write(QStringLiteral("kaputt.PNG"), "weder PNG noch verschluesselt");
    EXPECT_TRUE(UnCryptPngFile(broken).isEmpty());
    // The file is read back to show that the failed decryption has not overwritten it.
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray("weder PNG noch verschluesselt"));
    // The filter text matches the entries of CryptPngFile as well as those of UnCryptPngFile. One
    // refused extension, one missing file and one unreadable content make three.
    EXPECT_EQ(capture.Texts(ptError).filter(QStringLiteral("PngFile... ")).size(), 3);
}

TEST(ButtonsImagesTest, RoundedMaskCutsTheCorners)
{
    QWidget widget;
    widget.resize(40, 20);
    // The mask depends on the widget's size, so the widget is resized first. In a 40x20 widget
    // (39, 19) is the last pixel and is cut off, while (20, 0) in the middle of the top edge
    // stays: only the corners go.
    SetRoundedMask(&widget);
    EXPECT_FALSE(widget.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(widget.mask().contains(QPoint(39, 19)));
    EXPECT_TRUE(widget.mask().contains(QPoint(20, 10)));
    EXPECT_TRUE(widget.mask().contains(QPoint(20, 0)));
}

TEST(ButtonsImagesTest, BackgroundImagesByFileNameIgnoringCase)
{
    TBackgroundImages images;
    // Searching an empty list is allowed and gives nullptr, not an error.
    EXPECT_EQ(images.BackgroundImageOfFileName(QStringLiteral("C:\\A.BMP")), nullptr);
    images.Add(Filled(4, 4, Qt::red), QStringLiteral("c:\\a.bmp"));
    ASSERT_NE(images.BackgroundImageOfFileName(QStringLiteral("C:\\A.BMP")), nullptr);
    // The case is ignored only when comparing; the entry found keeps the spelling it was added
    // with.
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
    // The picture is filled with the mask colour except for one blue pixel. It is saved as RGB32,
    // without alpha, so transparency found in the list later can come only from the mask colour.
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
    // No file of this name is created. The extension is judged before the file is looked for, so
    // the expected error names the wrong type and not a missing file.
    const QString gif = dir.filePath(QStringLiteral("bild.gif"));

    // ImageErrors() hands out a state shared by all callers, so it is cleared here and again at
    // the end to keep the texts out of other tests.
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
        // Whether the failure raises ImageErrors().Count. A missing BMP writes its line but is not
        // counted, while a missing PNG is counted.
        bool Counted;
    };
    // The rows run against one list and build on each other: the PNG becomes image 0, the BMP
    // image 1, the replacement reuses 0 and the missing PNG takes 2. Moving or adding a row shifts
    // the expected indices after it.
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
        // The state is copied before each call because it accumulates; the difference afterwards
        // belongs to this case alone.
        const TImageErrors before = ImageErrors();
        // No case expects 99, so the check below proves that the function has set the index, also
        // when it fails.
        int index = 99;
        EXPECT_EQ(LoadBitmapInImageList(c.File, &list, index, QColor(0xFF, 0x00, 0xFF), c.ReplaceIndex),
                  c.Loaded)
            << c.File.toStdString();
        EXPECT_EQ(index, c.ImageIndex) << c.File.toStdString();
        // New lines are appended at the end, so whatever lies behind the old length was added by
        // this call.
        const QString added = ImageErrors().Text.mid(before.Text.size());
        if (c.ErrorLine.isEmpty())
            EXPECT_TRUE(added.isEmpty()) << c.File.toStdString();
        else
            EXPECT_TRUE(added.endsWith(c.ErrorLine + QStringLiteral("\r\n"))) << added.toStdString();
        EXPECT_EQ(ImageErrors().Count - before.Count, c.Counted ? 1 : 0) << c.File.toStdString();
    }
    // Two loaded images and the empty one for the missing PNG make three; the replacement and the
    // other failures add nothing.
    EXPECT_EQ(list.Count(), 3);
    const QImage bitmap = list.IconAt(1).pixmap(16, 16).toImage();
    EXPECT_EQ(bitmap.pixelColor(0, 0).alpha(), 0) << "the mask colour is transparent";
    EXPECT_EQ(bitmap.pixelColor(8, 8), QColor(Qt::blue));
    // None of the failures so far went to the protocol, only to the shared error text. The broken
    // BMP below takes the other way and is reported in the protocol.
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
    ShowFilled(form, Qt::red);
    // The window has to be on the screen before it is captured, or there may be no painted content
    // to copy.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    ASSERT_TRUE(PutFormImageToClipboard(&form));
    const QImage copied = QGuiApplication::clipboard()->image();
    // The copy is made in device pixels: at a ratio of 2 the 120x80 form gives a 240x160 image.
    EXPECT_EQ(copied.size(), form.size() * form.devicePixelRatio());
    EXPECT_EQ(copied.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_FALSE(PutFormImageToClipboard(nullptr));

    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("teil.png"));
    ASSERT_TRUE(SaveFormRectToFile(&form, QRect(10, 10, 30, 20), part));
    EXPECT_EQ(QImage(part).size(), QSize(30, 20));
    const QString whole = dir.filePath(QStringLiteral("ganz.png"));
    // An empty rectangle stands for the whole form.
    ASSERT_TRUE(SaveFormRectToFile(&form, {}, whole));
    EXPECT_EQ(QImage(whole).pixelColor(60, 40), QColor(Qt::red));
    EXPECT_FALSE(SaveFormRectToFile(nullptr, {}, whole));
    // The folder "fehlt" does not exist, so the image cannot be written and the failure must reach
    // the caller as false.
    EXPECT_FALSE(SaveFormRectToFile(&form, {}, dir.filePath(QStringLiteral("fehlt/x.png"))));

    form.activateWindow();
    // SaveActiveFormImageToFile gets no window but looks for the active one itself, and activation
    // arrives only through the event loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QString active = dir.filePath(QStringLiteral("aktiv.bmp"));
    ASSERT_TRUE(SaveActiveFormImageToFile(active));
    EXPECT_EQ(QImage(active, "BMP").size(), form.size() * form.devicePixelRatio());
}

} // namespace

namespace {

// A list of opaque images of the colours.
void Fill(TImageList& List, std::initializer_list<QColor> Colours)
{
    // The order of the colours gives the indices: the first colour becomes image 0 of an empty
    // list.
    for (const QColor& colour : Colours)
        List.AddImage(Filled(16, 16, colour));
}

// Gives the four bytes of a count as the streams hold it, whatever the byte order of the machine:
// 3 becomes 03 00 00 00 and -1 becomes FF FF FF FF.
QByteArray Le32(qint32 Value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(Value, bytes.data());
    return bytes;
}

// The conversion to RGB32 drops the alpha channel, so this gives the bytes of an ordinary opaque
// bitmap for building streams by hand.
QByteArray Bmp(const QColor& Colour)
{
    return BitmapToString(Filled(16, 16, Colour).convertToFormat(QImage::Format_RGB32));
}

// An image list in a stream is a 32-bit little-endian count followed by that many bitmaps. The
// test first writes and reads a good list, then feeds damaged streams to the same target list.
TEST(ImageStreamsTest, ImageListsTravelThroughStreamsAndABadStreamChangesNothing)
{
    TImageList list;
    Fill(list, {Qt::red, Qt::green, Qt::blue});
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(ImageListSaveToStream(&list, out));
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 3);

    TImageList copy;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    ASSERT_TRUE(ImageListLoadFromStream(&copy, in));
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.ImageAt(1).pixelColor(8, 8), QColor(Qt::green));
    // The reader takes exactly the bytes of the list and no more, which lets other data follow in
    // the same stream.
    EXPECT_TRUE(in.atEnd());

    QByteArray none;
    QBuffer empty(&none);
    empty.open(QIODevice::WriteOnly);
    ASSERT_TRUE(ImageListSaveToStream(nullptr, empty));
    EXPECT_EQ(none, Le32(0)) << "no list: no images";

    const QByteArray red = Bmp(Qt::red);
    QByteArray huge = red;
    // The size of a BMP file stands at offset 2, behind the letters "BM". 0x40000000 claims
    // 1073741824 bytes where only a small picture follows, so the claim must not be trusted for
    // reserving memory.
    qToLittleEndian<quint32>(0x40000000, huge.data() + 2);
    struct TCase
    {
        const char* What;
        QByteArray Bytes;
    };
    // Each row breaks one step of the reading: the count, the signature, the claimed size, the
    // pixel data or the number of bitmaps. In the last row a good bitmap is read before the
    // failure, so images may go into the list only after all have been read.
    const TCase cases[] = {
        {"nothing", {}},
        {"a negative count", Le32(-1) + red},
        {"a count beyond any list", Le32(5000) + red},
        {"no bitmap", Le32(1) + QByteArray("XX") + red.mid(2)},
        {"a bitmap of a gigabyte", Le32(1) + huge},
        {"a bitmap cut short", Le32(1) + red.left(red.size() / 2)},
        {"one bitmap fewer than counted", Le32(2) + red},
    };
    for (const TCase& c : cases) {
        TProtocolCapture capture;
        // QBuffer needs a byte array it could modify, so the const bytes of the case are copied.
        QByteArray b = c.Bytes;
        QBuffer stream(&b);
        stream.open(QIODevice::ReadOnly);
        EXPECT_FALSE(ImageListLoadFromStream(&copy, stream)) << c.What;
        EXPECT_EQ(copy.Count(), 3) << c.What << ": the list is as it was";
        EXPECT_EQ(capture.Texts(ptError).size(), 1) << c.What;
    }
    // A count of zero is valid, unlike a missing one. The call succeeds and does not clear the
    // three images already in the list.
    QByteArray zero = Le32(0);
    QBuffer stream(&zero);
    stream.open(QIODevice::ReadOnly);
    EXPECT_TRUE(ImageListLoadFromStream(&copy, stream));
    EXPECT_EQ(copy.Count(), 3);
}

// One image is written either as PNG or as a flag byte with a bitmap behind it. The reading
// function is not told which, so it has to recognise the form from the bytes; only InvertEmpty
// must be the same on both sides.
TEST(ImageStreamsTest, SingleImagesTravelAsPngOrAsFlagAndBitmap)
{
    TImageList list;
    Fill(list, {Qt::red});
    struct TCase
    {
        bool AsPng;
        bool InvertEmpty;
        int Index; // 5: none, written as empty
    };
    // Both meanings of the flag are tried with an existing image and with index 5, which the list
    // of one image does not have. A missing image still succeeds and is read back as a transparent
    // one.
    const TCase cases[] = {{true, false, 0},  {false, false, 0}, {false, true, 0},
                           {false, false, 5}, {false, true, 5},  {true, false, 5}};
    for (const TCase& c : cases) {
        // Two images one after the other: the second is found where the first ends.
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(
            LoadBitmatFromImageListAndPutToStream(out, &list, c.Index, 16, 16, c.InvertEmpty, c.AsPng));
        // The second image is red in all cases. If the reader took too few or too many bytes for
        // the first, this one would not be found.
        ASSERT_TRUE(LoadBitmatFromImageListAndPutToStream(out, &list, 0, 16, 16, c.InvertEmpty, c.AsPng));
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        TImageList read;
        int first = -1, second = -1;
        ASSERT_TRUE(LoadBitmatFromStreamAndPutToImageList(in, &read, first, 16, 16, c.InvertEmpty))
            << c.AsPng << c.InvertEmpty << c.Index;
        ASSERT_TRUE(LoadBitmatFromStreamAndPutToImageList(in, &read, second, 16, 16, c.InvertEmpty))
            << c.AsPng << c.InvertEmpty << c.Index;
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
        // For a missing image only the alpha value counts, so just that is compared; the colour
        // under a fully transparent pixel has no meaning.
        const QColor expected = c.Index == 0 ? QColor(Qt::red) : QColor(Qt::transparent);
        EXPECT_EQ(read.ImageAt(0).pixelColor(8, 8).alpha(), expected.alpha())
            << c.AsPng << c.InvertEmpty << c.Index;
        EXPECT_EQ(read.ImageAt(1).pixelColor(8, 8), QColor(Qt::red)) << c.AsPng << c.InvertEmpty << c.Index;
        EXPECT_TRUE(in.atEnd());
    }

    // Without a list the image is read past.
    QByteArray two;
    QBuffer out(&two);
    out.open(QIODevice::WriteOnly);
    LoadBitmatFromImageListAndPutToStream(out, &list, 0, 16, 16, false, true);
    QBuffer past(&two);
    past.open(QIODevice::ReadOnly);
    // Starts at -1 so that the 0 below shows the index being set, although there is no list to
    // store the image in.
    int index = -1;
    EXPECT_TRUE(LoadBitmatFromStreamAndPutToImageList(past, nullptr, index, 16, 16, false));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(past.atEnd());
    EXPECT_FALSE(LoadBitmatFromImageListAndPutToStream(out, nullptr, 0, 16, 16, false));

    // A PNG starts with an 8-byte signature, followed by chunks of a big-endian length and a type.
    // The length 7FFFFFF0 claims 2147483632 bytes for an IDAT chunk whose data is not there.
    QByteArray tooLong = two.left(8) + QByteArray::fromHex("7FFFFFF0") + "IDAT";
    const QByteArray bad[] = {
        {},
        two.left(two.size() - 3),  // PNG without its end
        tooLong,                   // a chunk longer than any image
        QByteArray(1, '\0'),       // the flag says a bitmap follows, none does
        QByteArray(1, '\0') + "BM" // and a bitmap header cut short
    };
    for (const QByteArray& b : bad) {
        TProtocolCapture capture;
        QByteArray copy = b;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        // Starts with a value that is neither a valid index here nor -1, so the -1 expected after
        // the failure must come from the function.
        int at = 7;
        EXPECT_FALSE(LoadBitmatFromStreamAndPutToImageList(in, &list, at, 16, 16, false))
            << b.toHex().toStdString();
        EXPECT_EQ(at, -1);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(capture.Texts(ptError).size(), 1);
    }
}

TEST(ImageStreamsTest, BitmapsAsBytesPixelsAndHeaders)
{
    QImage bitmap = Filled(4, 3, QColor(0xFF, 0x00, 0xFF));
    bitmap.setPixelColor(1, 1, Qt::blue);
    QImage back;
    ASSERT_TRUE(StringToBitmap(back, BitmapToString(bitmap)));
    EXPECT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::blue));
    // The signature "BM" is right but no usable header follows, so checking the first two bytes is
    // not enough.
    EXPECT_FALSE(StringToBitmap(back, QByteArray("BM kein Bild")));
    EXPECT_EQ(back.size(), QSize(4, 3)) << "a failed read leaves the bitmap";

    QImage png(4, 3, QImage::Format_ARGB32);
    // Both images must have the same size. Pixels of the given colour become 0x7FFFFFFF, white
    // with alpha 127, and all others are copied as opaque pixels.
    ASSERT_TRUE(CopyBitmapPixelToPngPixel(bitmap, png, QColor(0xFF, 0x00, 0xFF)));
    EXPECT_EQ(png.pixel(1, 1), QColor(Qt::blue).rgba());
    EXPECT_EQ(png.pixel(0, 0), 0x7FFFFFFFu);
    QImage small(2, 2, QImage::Format_ARGB32);
    // A 2x2 target cannot take 4x3 pixels; the call refuses it instead of writing past its edge.
    EXPECT_FALSE(CopyBitmapPixelToPngPixel(bitmap, small, Qt::white));

    QImage corner = Filled(3, 3, Qt::white);
    corner.setPixelColor(1, 1, Qt::black);
    // The colour to replace is taken from the bottom-right pixel (2, 2), here white. Every white
    // pixel becomes green, and the black one in the middle does not match and stays.
    DoBitmapTransparent(corner, Qt::green);
    EXPECT_EQ(corner.pixelColor(0, 0), QColor(Qt::green)) << "the bottom-right pixel's colour goes";
    EXPECT_EQ(corner.pixelColor(1, 1), QColor(Qt::black));

    struct TCase
    {
        QImage::Format Format;
        int Width;
        const char* Text;
        int Bits;
        // Bitmap rows are filled up to a multiple of 4 bytes. 33 pixels of 1 bit need 5 bytes, so
        // 8 per row and 16 for two; 5 pixels of 24 bits need 15 bytes, so 16 per row and 32 in
        // all.
        int SizeImage; // two rows
    };
    // The name and the bit count can differ: RGB555 is called pf15bit but takes 16 bits per pixel,
    // and a format without a name of its own becomes pfCustom with its real depth.
    const TCase cases[] = {
        {QImage::Format_Mono, 33, "pf1bit", 1, 16},     {QImage::Format_Indexed8, 3, "pf8bit", 8, 8},
        {QImage::Format_RGB555, 3, "pf15bit", 16, 16},  {QImage::Format_RGB16, 3, "pf16bit", 16, 16},
        {QImage::Format_RGB888, 5, "pf24bit", 24, 32},  {QImage::Format_ARGB32, 5, "pf32bit", 32, 40},
        {QImage::Format_RGBA64, 1, "pfCustom", 64, 16},
    };
    for (const TCase& c : cases) {
        // The pixels stay uninitialised because only format, size and colour table go into the
        // header.
        QImage image(c.Width, 2, c.Format);
        // An indexed image starts without a colour table, so it is given four entries; otherwise
        // biClrUsed would have nothing to show.
        if (c.Format == QImage::Format_Indexed8)
            image.setColorCount(4);
        EXPECT_EQ(GetBitmapPixelFormatStr(image), QString::fromLatin1(c.Text));
        TBitmapInfoHeader header;
        ASSERT_TRUE(GetBitmapInfoHeader(image, header)) << c.Text;
        // 40 bytes is the fixed size of the Windows BITMAPINFOHEADER structure.
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, c.Width) << c.Text;
        EXPECT_EQ(header.biHeight, 2) << c.Text;
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, c.Bits) << c.Text;
        EXPECT_EQ(header.biSizeImage, std::uint32_t(c.SizeImage)) << c.Text;
        // The colour tables: two for Mono, the four given to the indexed one.
        const std::uint32_t colours = c.Format == QImage::Format_Indexed8 ? 4
                                      : c.Format == QImage::Format_Mono   ? 2
                                                                          : 0;
        EXPECT_EQ(header.biClrUsed, colours) << c.Text;
        EXPECT_EQ(header.biClrImportant, colours) << c.Text;
    }
    TBitmapInfoHeader header;
    // A null image has no header to fill in, so the call fails, whereas the name of the format
    // still has an answer.
    EXPECT_FALSE(GetBitmapInfoHeader(QImage(), header));
    EXPECT_EQ(GetBitmapPixelFormatStr(QImage()), QStringLiteral("pfDevice"));
}

// A picture of an image list's size: transparent but for an opaque blue
// pixel and a half transparent red one.
QImage WithTransparency()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be filled before single pixels are set.
    image.fill(Qt::transparent);
    image.setPixelColor(1, 1, Qt::blue);
    image.setPixelColor(2, 1, QColor(255, 0, 0, 128));
    return image;
}

void ExpectTransparency(const QImage& Image, const char* Path)
{
    // The trace puts the name of the path into each failure message, since the same checks run for
    // several ways of storing an image.
    SCOPED_TRACE(Path);
    // A failed ASSERT leaves only this helper, not the test that called it; it keeps the pixel
    // checks from reading outside a wrongly sized image.
    ASSERT_EQ(Image.size(), QSize(16, 16));
    EXPECT_EQ(Image.pixelColor(0, 0).alpha(), 0) << "a transparent pixel stays transparent";
    EXPECT_EQ(Image.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(Image.pixelColor(2, 1), QColor(255, 0, 0, 128));
}

// Sends a picture with full, half and no transparency through each bitmap form. A list and a
// single image go into one stream, and they must be read back in the same order.
TEST(ImageStreamsTest, TransparencySurvivesImageListStreamsAndBitmapTexts)
{
    QImage back;
    ASSERT_TRUE(StringToBitmap(back, BitmapToString(WithTransparency())));
    ExpectTransparency(back, "bitmap text");

    TImageList list;
    list.AddImage(WithTransparency());
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(ImageListSaveToStream(&list, out));
    ASSERT_TRUE(LoadBitmatFromImageListAndPutToStream(out, &list, 0, 16, 16, false, false));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TImageList read;
    ASSERT_TRUE(ImageListLoadFromStream(&read, in));
    int index = -1;
    ASSERT_TRUE(LoadBitmatFromStreamAndPutToImageList(in, &read, index, 16, 16, false));
    EXPECT_TRUE(in.atEnd());
    // Reading the single image appends it to the list that was just loaded, so the list image is 0
    // and the flag and bitmap image is 1.
    ASSERT_EQ(read.Count(), 2);
    ExpectTransparency(read.ImageAt(0), "image list stream");
    ExpectTransparency(read.ImageAt(1), "flag and bitmap");

    // A picture without alpha is written as before.
    const QByteArray opaque = BitmapToString(Filled(4, 3, Qt::green).convertToFormat(QImage::Format_RGB32));
    // The bit count stands at offset 28 of a BMP file: 14 bytes of file header plus 14 bytes into
    // the info header. 24 shows that no alpha channel was written.
    EXPECT_EQ(qFromLittleEndian<quint16>(opaque.constData() + 28), 24) << "bits per pixel";

    // The answer depends on the alpha channel of the picture: with one it is tmAuto, without one
    // tmFixed.
    EXPECT_EQ(GetBitmapTransparentModeStr(WithTransparency()), QStringLiteral("tmAuto"));
    EXPECT_EQ(GetBitmapTransparentModeStr(Filled(4, 3, Qt::green).convertToFormat(QImage::Format_RGB32)),
              QStringLiteral("tmFixed"));
}

TEST(ImageStreamsTest, ImageListHelpers)
{
    TImageList from, to;
    Fill(from, {Qt::red, Qt::green});
    Fill(to, {Qt::blue});
    struct TCase
    {
        int Index;
        int Added;
    };
    // The source list has the indices 0 and 1, so -1 and 2 are just outside on either side. Index
    // 1 copies the green image behind the blue one, where it becomes image 1 of the target.
    for (const TCase& c : {TCase{-1, -1}, TCase{2, -1}, TCase{1, 1}})
        EXPECT_EQ(AddImageFromListToList(&from, &to, c.Index), c.Added) << c.Index;
    EXPECT_EQ(AssignBitmapFromImageList(&to, 1).pixelColor(3, 3), QColor(Qt::green));
    EXPECT_TRUE(AssignBitmapFromImageList(&to, 2).isNull());
    EXPECT_EQ(AddImageFromListToList(nullptr, &to, 0), -1);

    int counter = 7, index = -1;
    // With false nothing is loaded and the call returns false, so the file need not exist. The
    // index still takes the counter's value 7, and the counter moves on to 8.
    EXPECT_FALSE(LoadBitmapInImageListEx(QStringLiteral("egal.png"), &to, index, false, counter));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(counter, 8);

    QTemporaryDir dir;
    ASSERT_TRUE(Filled(16, 16, Qt::red).save(dir.filePath(QStringLiteral("a.png"))));
    ASSERT_TRUE(Filled(16, 16, Qt::green)
                    .convertToFormat(QImage::Format_RGB32)
                    .save(dir.filePath(QStringLiteral("b.BMP")), "BMP"));
    // The file holds valid PNG data under a .gif name, so leaving it out can only be due to its
    // extension.
    ASSERT_TRUE(Filled(16, 16, Qt::blue).save(dir.filePath(QStringLiteral("c.gif")), "PNG"));
    QFile text(dir.filePath(QStringLiteral("d.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    TImageList folder;
    ImageErrors() = {};
    EXPECT_TRUE(LoadAllBitmapsFromFolderInImageList(dir.path(), &folder));
    // b.BMP is found although its extension is in capitals, and the images stand in the order of
    // the file names.
    ASSERT_EQ(folder.Count(), 2) << "only PNG and BMP files";
    EXPECT_EQ(folder.ImageAt(0).pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(folder.ImageAt(1).pixelColor(3, 3), QColor(Qt::green));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is gone again";
    EXPECT_TRUE(ImageErrors().Text.isEmpty());
    EXPECT_FALSE(LoadAllBitmapsFromFolderInImageList({}, &folder));
    EXPECT_FALSE(LoadAllBitmapsFromFolderInImageList(dir.path(), nullptr));
    EXPECT_FALSE(LoadAllBitmapsFromFolderInImageList(dir.filePath(QStringLiteral("fehlt")), &folder));

    // The images folder is a global setting; it is kept here and put back below so that other
    // tests find it unchanged.
    const QString images = FolderDefs::ImagesFolder;
    FolderDefs::ImagesFolder = dir.path();
    // Without the file Bitmaps/Foto.Bmp in the images folder the result is a null image; once the
    // file is there it is loaded on the next call.
    EXPECT_TRUE(LoadDefaultFoto().isNull());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Bitmaps")));
    ASSERT_TRUE(Filled(40, 50, Qt::gray)
                    .convertToFormat(QImage::Format_RGB32)
                    .save(dir.filePath(QStringLiteral("Bitmaps/Foto.Bmp")), "BMP"));
    EXPECT_EQ(LoadDefaultFoto().size(), QSize(40, 50));
    FolderDefs::ImagesFolder = images;

    QImage canvas = Filled(20, 20, Qt::white);
    {
        QPainter painter(&canvas);
        DrawDialogIcon(&from, painter, 1);
        // The list has no image 9, so this call must draw nothing over the icon before it.
        DrawDialogIcon(&from, painter, 9);
    }
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(0, 1), QColor(Qt::green)) << "drawn at (0, 1)";
    // The icon is 16 pixels high and starts in row 1, so it ends in row 16 and row 17 keeps the
    // white canvas.
    EXPECT_EQ(canvas.pixelColor(0, 17), QColor(Qt::white));

    const QImage before = from.ImageAt(0);
    DrawValueInPngImageList(&from, 0, QStringLiteral("8"), Qt::black, 14);
    EXPECT_NE(from.ImageAt(0), before);
    // Index 5 lies outside the list of two; the call has to return without touching an image.
    DrawValueInPngImageList(&from, 5, QStringLiteral("8"), Qt::black, 14);
    EXPECT_EQ(GetBoolImageIndex(true), -1);
    EXPECT_EQ(GetBoolImageIndex(false), -1);

    QImage thumb;
    QImage cell = Filled(40, 30, Qt::white);
    {
        QPainter painter(&cell);
        // The thumbnail is passed in empty and filled by the call, so a caller can keep it for the
        // next drawing of the same cell.
        DrawBitmapToCell(painter, Qt::yellow, QRect(0, 0, 40, 30), Filled(100, 50, Qt::red), thumb, false);
    }
    EXPECT_EQ(thumb.size(), QSize(38, 28)) << "made for the cell less 2";
    EXPECT_EQ(cell.pixelColor(0, 0), QColor(Qt::white));
    // The cell's outer edge is left alone, the yellow background starts inside it, and the
    // picture, scaled with its proportions kept, covers the middle.
    EXPECT_EQ(cell.pixelColor(2, 2), QColor(Qt::yellow));
    EXPECT_EQ(cell.pixelColor(20, 15), QColor(Qt::red));
}

TEST(ScreenCaptureTest, TheScreenItsAreasAndItsMonitorsAreCaptured)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "the shown window's place is known on the offscreen platform";
    QWidget form;
    form.setWindowFlags(Qt::FramelessWindowHint);
    // The window covers x 100 to 179 and y 120 to 179 on the screen; all coordinates below are
    // chosen from that.
    form.setGeometry(100, 120, 80, 60);
    ShowFilled(form, Qt::red);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QScreen* screen = QGuiApplication::primaryScreen();

    const QImage whole = SaveScreenToBitmap();
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(whole.size(), screen->geometry().size());
    EXPECT_EQ(whole.pixelColor(110, 130), QColor(Qt::red));
    QImage bitmap;
    ASSERT_TRUE(SaveScreenToBitmap(bitmap));
    // This overload delivers 24-bit pixels without alpha. With a window id it captures just that
    // window, hence 80x60.
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB888);
    ASSERT_TRUE(SaveScreenToBitmap(bitmap, form.winId()));
    EXPECT_EQ(bitmap.size(), QSize(80, 60));

    // The four numbers are left, top, right and bottom, not a width and a height: 180 - 100 gives
    // 80 and 180 - 120 gives 60.
    const QImage area = SaveScreen(100, 120, 180, 180);
    ASSERT_EQ(area.size(), QSize(80, 60)) << "right and bottom excluded";
    EXPECT_EQ(area.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(area.pixelColor(79, 59), QColor(Qt::red));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bereich.png"));
    // The rectangle starts 10 pixels left of and above the window. In the saved image the window
    // therefore begins at (10, 10): (15, 15) lies inside it and (5, 5) outside.
    ASSERT_TRUE(SaveScreenRectToFile(QRect(90, 110, 20, 20), file));
    const QImage saved(file);
    EXPECT_EQ(saved.size(), QSize(20, 20));
    EXPECT_EQ(saved.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_NE(saved.pixelColor(5, 5), QColor(Qt::red));

    // JPEG compression changes colours slightly, so only the sizes are compared.
    const QImage jpeg = QImage::fromData(SaveScreenToJPeg(), "JPEG");
    EXPECT_EQ(jpeg.size(), screen->geometry().size());
    EXPECT_EQ(QImage::fromData(SaveScreenRectToJPeg(QRect(500, 500, 40, 30)), "JPEG").size(), QSize(40, 30));

    TProtocolCapture capture;
    QImage monitor;
    ASSERT_TRUE(SaveMonitorToBitmap(monitor, 0, true));
    EXPECT_EQ(monitor.size(), screen->geometry().size());
    const QString count = QString::number(QGuiApplication::screens().size());
    // Monitors are numbered from 0, so -1 and the number of screens are the nearest invalid values
    // on either side. Each is tried without and with Debug, which gives two entries in the
    // protocol.
    for (int number : {-1, int(QGuiApplication::screens().size())}) {
        EXPECT_FALSE(SaveMonitorToBitmap(monitor, number, false));
        EXPECT_FALSE(SaveMonitorToBitmap(monitor, number, true));
    }
    ASSERT_EQ(capture.Texts(ptError).size(), 2) << "only with Debug";
    EXPECT_EQ(capture.Texts(ptError)[0],
              QStringLiteral("(MonitorNumber < 0) or (MonitorNumber >= Screen.MonitorCount)! ") + count +
                  QStringLiteral(" ") + count);
    // Left and right are both 10, so the width is 0 and there is nothing to capture.
    EXPECT_TRUE(SaveScreen(10, 10, 10, 20).isNull()) << "an empty area";
}

TEST(ClipboardTest, RawDataGoesOnTheClipboardUnderItsFormat)
{
    // The length 7 is given because the data starts with a zero byte; without it the text would be
    // taken as ending there.
    ASSERT_TRUE(ClipboardUtils::PutInClipboard(QStringLiteral("application/x-quorvex-test"),
                                               QByteArray("\x00\x01zeile", 7)));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("application/x-quorvex-test")), QByteArray("\x00\x01zeile", 7));
    // Data without a format name could not be found again on the clipboard, so the call refuses
    // it.
    EXPECT_FALSE(ClipboardUtils::PutInClipboard({}, "x"));
}

TEST(ClipboardTest, TheManagerTellsClipboardChangesOnlyWhileItWatches)
{
    ClipboardUtils::TClipboardManager manager;
    QSignalSpy changed(&manager, &ClipboardUtils::TClipboardManager::Changed);
    // This change happens before the watching starts and must not be counted later.
    ClipboardUtils::SetClipboardText(QStringLiteral("vorher"));
    EXPECT_FALSE(manager.Watching());

    manager.Initialisize();
    manager.Initialisize(); // once is enough
    EXPECT_TRUE(manager.Watching());
    ClipboardUtils::SetClipboardText(QStringLiteral("Befund 1"));
    // The change may be reported during the call or only later through the event loop, so the
    // count is looked at before waiting; wait() alone would miss a signal that has already come.
    EXPECT_TRUE(changed.count() == 1 || changed.wait(10000));
    // Lets a second notification arrive if there is one. Had the double initialisation connected
    // twice, the count would now be 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);

    manager.UnInitialisize();
    EXPECT_FALSE(manager.Watching());
    ClipboardUtils::SetClipboardText(QStringLiteral("Befund 2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

TEST(RoundedControlsTest, AFrameWithRoundCornersSitsBehindTheControlInTheParentsColour)
{
    QWidget form;
    form.resize(300, 200);
    auto* group = new QGroupBox(&form);
    group->setGeometry(10, 10, 200, 100);
    QPalette palette = group->palette();
    palette.setColor(QPalette::Window, QColor(0xE1, 0xE1, 0xE1));
    group->setPalette(palette);
    auto* edit = new QLineEdit(group);
    edit->setGeometry(20, 30, 100, 24);
    // The QPointer turns null by itself when the frame is deleted, which the last check relies on.
    QPointer<QWidget> box;
    DrawRoundImage(edit, box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), group);
    // The edit at (20, 30) with 100x24 gets a frame one pixel further left and up and one pixel
    // larger each way; its right and lower edges coincide with those of the edit.
    EXPECT_EQ(box->geometry(), QRect(19, 29, 101, 25));
    // Sibling widgets are stacked in the order of the parent's child list, so an earlier place
    // means further back.
    EXPECT_LT(group->children().indexOf(box.data()), group->children().indexOf(edit)) << "behind the control";
    QWidget* first = box;
    // The pointer already holds a frame, so the second call must reuse it and not create another
    // one on top.
    DrawRoundImage(edit, box);
    EXPECT_EQ(box, first) << "made once";
    const QImage shot = box->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0), QColor(0xC0, 0xC0, 0xC0)) << "the frame";
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(0xE1, 0xE1, 0xE1)) << "a round corner shows the parent";

    QTabWidget tabs(&form);
    auto* page = new QWidget;
    tabs.addTab(page, QStringLiteral("Seite"));
    // These edits live on the stack and also have parents. They are declared after the form and
    // the tabs, so they are destroyed first and remove themselves from their parents, which would
    // otherwise delete them.
    QLineEdit onPage(page), onForm(&form), alone;
    struct TCase
    {
        const char* Where;
        const QWidget* Control;
        QColor Colour;
    };
    // Normally the parent's Window colour counts. On a tab page it is the page's Base colour, and
    // a control without a parent falls back to its own Base colour.
    const TCase cases[] = {
        {"in a group box", edit, QColor(0xE1, 0xE1, 0xE1)},
        {"on a window", &onForm, form.palette().color(QPalette::Window)},
        {"on a tab page", &onPage, page->palette().color(QPalette::Base)},
        {"without parent", &alone, alone.palette().color(QPalette::Base)},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RoundedControlParentColor(c.Control), c.Colour) << c.Where;

    QPointer<QWidget> none;
    // The frame is placed in the control's parent; without a parent none is made and the pointer
    // stays null.
    DrawRoundImage(&alone, none);
    EXPECT_EQ(none, nullptr);
    delete edit;
    // Deletions requested with deleteLater wait for an event loop, which does not run here, so
    // they are carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(box, nullptr) << "the frame goes with its control";
}

TEST(ButtonsImagesTest, AButtonShowsItsActionsImageFromTheListUnlessItHasAGlyphOfItsOwn)
{
    TImageList list;
    Fill(list, {Qt::red, Qt::green});
    TBitBtnEx linked, own;
    own.SetGlyph(Filled(16, 16, Qt::blue));
    struct TCase
    {
        int Index;
        QColor Linked; // invalid: no glyph
    };
    // The last row repeats the first after index 7, which lies outside the list: a button that has
    // lost its glyph must get it back with the next valid index.
    for (const TCase& c : {TCase{1, Qt::green}, TCase{0, Qt::red}, TCase{7, QColor()}, TCase{1, Qt::green}}) {
        linked.SetActionImageIndex(&list, c.Index);
        own.SetActionImageIndex(&list, c.Index);
        // The index is kept even when the list has no such image; only the glyph is missing then.
        EXPECT_EQ(linked.ImageIndex(), c.Index);
        EXPECT_EQ(linked.ImageList(), &list);
        if (c.Linked.isValid())
            EXPECT_EQ(linked.Glyph().pixelColor(3, 3), c.Linked) << c.Index;
        else
            EXPECT_TRUE(linked.Glyph().isNull() && linked.icon().isNull()) << "outside the list: no glyph";
        // A glyph set by hand has precedence, so none of the list's images may replace the blue
        // one.
        EXPECT_EQ(own.Glyph().pixelColor(3, 3), QColor(Qt::blue)) << c.Index;
    }

    // The action's index reaches the buttons of the action.
    QWidget form;
    form.resize(400, 200);
    TActionEx* action = ActionUtils::CreateReadyAction(ActionUtils::TReadyAction::Save, &form, {},
                                                       QStringLiteral("Speichern"));
    // The list and the bottom bar flag are set before the group box is created, because the
    // buttons are made from the actions at that moment.
    action->Images = &list;
    action->ShowInBottomBar = true;
    FormManagerUtils::CreateFormControlCenterGroupBox(&form, {action});
    TBitBtnEx* button = ActionUtils::GetActionBitBtnOverAction(&form, action);
    ASSERT_NE(button, nullptr);
    // The button exists already, so the new index must be passed on from the action to it, and the
    // action's own icon must change too.
    action->SetImageIndex(1);
    EXPECT_EQ(button->Glyph().pixelColor(3, 3), QColor(Qt::green));
    EXPECT_FALSE(action->icon().isNull());
    // -1 stands for no image and clears both the button's glyph and the action's icon.
    action->SetImageIndex(-1);
    EXPECT_TRUE(button->Glyph().isNull());
    EXPECT_TRUE(action->icon().isNull());
}

} // namespace
