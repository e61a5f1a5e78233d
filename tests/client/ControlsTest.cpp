// The client's controls: the search field, caption and folder edits, edits
// written from code, the switch, the rectangle button and the collapsible
// section.
#include "client/model/AccessDataUtils.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OrvelControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ValidationUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/client/TypeKeys.h"
#include "tests/support/WaitSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QGraphicsEffect>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace MyControlsUtils;
using TestSupport::WaitUntil;

// Gives each test a shown form in the client's background colour. Controls made with new belong to
// the form and go with it; those on a test's stack are gone before the form, which is a member of
// the fixture, so none is deleted twice.
class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.resize(640, 430);
        Form.setAutoFillBackground(true);
        QPalette palette = Form.palette();
        palette.setColor(QPalette::Window, ToColor(FMXDefines::ViewBackgroundColor));
        Form.setPalette(palette);
        // The form is visible before a test adds anything, and Qt keeps a child added to a visible
        // parent hidden until it is shown. That is why many tests call show() on their controls.
        Form.show();
    }

    QWidget Form;
};

TEST_F(ControlsTest, TheSearchFieldSearchesOncePerPauseAndItsIconClearsIt)
{
    int searches = 0;
    int clears = 0;
    // The two handlers are told apart by their order: the first is the search, the second the
    // clearing.
    TSearchEdit search(
        &Form, FMXDefines::TextColor, 50, 6, 180, 26, [&] { ++searches; }, [&] { ++clears; }, true);
    EXPECT_EQ(search.Label()->text(), QStringLiteral("Suchen"));
    EXPECT_EQ(search.ClearAction()->toolTip(), QStringLiteral("Suche löschen"));
    EXPECT_TRUE(search.ClearAction()->isVisible());
    // The control was placed at y 6 but its edit begins at 26, as the caption takes the 20 pixels
    // above it.
    EXPECT_EQ(search.Edit()->geometry(), QRect(50, 26, 180, 26));

    search.Edit()->setFocus();
    QTest::keyClicks(search.Edit(), QStringLiteral("Mueller"));
    EXPECT_EQ(searches, 0) << "no search while the operator types";
    // Waits for the first search to come; the further wait of two delays is there to catch a
    // second one, which a plain wait for the first would miss.
    ASSERT_TRUE(WaitUntil([&] { return searches > 0; }));
    // The seven keys and both change events of each gave one search.
    QTest::qWait(TSearchEdit::SearchDelayMs * 2);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(search.Text(), QStringLiteral("Mueller"));

    search.ClearAction()->trigger();
    EXPECT_EQ(search.Text(), QString());
    // The icon goes through the clear handler instead of the search handler, so emptying the field
    // must not start the pause again.
    EXPECT_EQ(clears, 1);
    QTest::qWait(TSearchEdit::SearchDelayMs * 2);
    EXPECT_EQ(searches, 1) << "clearing is no second search";
}

TEST_F(ControlsTest, TextsWrittenFromCodeCallNoChangeHandler)
{
    int changes = 0;
    int tracking = 0;
    // The first handler is called when the input is finished, the second at each change while
    // typing; the counts at the end of the test tell them apart.
    TEditEx* edit = CreateRoundedEdit(
        &Form, QStringLiteral("alt"), 10, 10, 200, 27, {}, 14, 0xFF000000, false, Qt::AlignLeft,
        [&](TEditEx*) { ++changes; }, [&](TEditEx*) { ++tracking; });
    EXPECT_EQ(edit->font().family(), QStringLiteral("Calibri"));
    // The last argument also sets whether the edit is enabled: false here leaves it disabled, and
    // the later call with true is needed before keys can be typed into it.
    SetEditText(edit, QStringLiteral("neu"), false);
    // Qt emits textChanged for setText too, so the handlers must not be called for that signal
    // alone.
    edit->setText(QStringLiteral("auch neu"));
    EXPECT_EQ(changes + tracking, 0);
    EXPECT_FALSE(edit->isEnabled());

    QComboBox combo(&Form);
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    // The spy is connected after addItems, which itself moves the index from -1 to 0. Going on to
    // 1 is therefore a real change that a bare setCurrentIndex would announce.
    QSignalSpy comboChanged(&combo, &QComboBox::currentIndexChanged);
    SetComboIndex(&combo, 1);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(comboChanged.count(), 0);

    // The operator's typing is reported at each key and once more on leaving.
    SetEditText(edit, {}, true);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(tracking, 2);
    EXPECT_EQ(changes, 1);
}

// A pasted address used to keep its line breaks and tabs inside a one-line
// field, and they reached the laboratory inside a name.
TEST_F(ControlsTest, TextPastedIntoAnEditTakesOneLine)
{
    QStringList tracked;
    TEditEx* edit = CreateRoundedEdit(
        &Form, {}, 10, 10, 300, 27, {}, 14, 0xFF000000, true, Qt::AlignLeft, [](TEditEx*) {},
        [&](TEditEx* Sender) { tracked << Sender->text(); });
    // Both texts are UTF-8. Taken is what must stand between the angle brackets after the paste.
    struct TCase
    {
        const char* Pasted;
        const char* Taken;
    };
    // A line break or tab becomes one space, and "\r\n" counts as one break. Nothing is trimmed,
    // so a break at the end leaves a space there. U+0085 is a line break as well, while U+009F is
    // dropped. The literals are split after \x01 and \x7f because a following C or A would be read
    // as a further hex digit.
    const TCase cases[] = {
        {"Anna\r\nMaria", "Anna Maria"},
        {"Anna\nMaria\n", "Anna Maria "},
        {"Anna\tMaria", "Anna Maria"},
        {"Anna\rMaria", "Anna Maria"},
        {"Anna Maria", "Anna Maria"},
        // Other control characters show as nothing and used to be stored
        // unseen (and broke the order XML): they are left out.
        {"A\tB\x01"
         "C\nD",
         "A BC D"},
        {"\x7f"
         "Anna\x1b",
         "Anna"},
        {"Anna\u0085Maria", "Anna Maria"},
        {"Anna\u009fMaria", "AnnaMaria"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pasted);
        // The paste goes between the two brackets, so a paste that replaced the whole text or
        // landed elsewhere would show.
        SetEditText(edit, QStringLiteral("<>"), true);
        edit->setFocus();
        edit->setCursorPosition(1);
        // Drops the entry of the case before, as exactly one report is expected for each paste.
        tracked.clear();
        QApplication::clipboard()->setText(QString::fromUtf8(c.Pasted));
        edit->paste();
        const QString taken = QString::fromUtf8(c.Taken);
        EXPECT_EQ(edit->text(), u'<' + taken + u'>');
        // For "Anna\r\nMaria" the taken text has 10 characters, so the cursor must be at 11.
        // Counting the 11 pasted ones would put it behind the closing bracket.
        EXPECT_EQ(edit->cursorPosition(), 1 + taken.size()) << "the cursor stays after the pasted text";
        EXPECT_EQ(tracked, QStringList{edit->text()}) << "the handler sees the one line only";
    }
}

// A character the 8-bit fields cannot hold ("Ł") used to be stored as "?"
// while the field still showed it.
TEST_F(ControlsTest, ACaptionEditMarksACharacterItCannotStoreAndReportsNothingOfIt)
{
    QStringList tracked;
    int finished = 0;
    // CreateCaptionEdit moves x on to the place of the next field, so it needs a variable even for
    // a single edit.
    int x = 20;
    TEditEx* edit = CreateCaptionEdit(
        &Form, x, 40, 200, QStringLiteral("Nachname"), QStringLiteral("Lukas"), FMXDefines::TextColor,
        Qt::AlignLeft, false, nullptr, [&](TEditEx*) { ++finished; },
        [&](TEditEx* Sender) { tracked << Sender->text(); });
    edit->setObjectName(QStringLiteral("Nachname"));
    // Looks the mark up afresh at each call, because it comes and goes with the text; an empty
    // string means there is no mark.
    const auto hint = [&] {
        QWidget* mark = ValidationUtils::FindErrorShape(edit, false);
        return mark ? mark->toolTip() : QString();
    };
    // A caption edit is limited to 8-bit text without being asked to, unlike the plain rounded
    // edit at the end of this test.
    ASSERT_TRUE(edit->AnsiOnly());
    edit->setFocus();
    edit->selectAll();
    TypeKeys::Type(edit, QStringLiteral("Łukasiewicz"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("Łukasiewicz")) << "the field keeps what was typed";
    EXPECT_FALSE(edit->Storable());
    // The first key replaces the selected "Lukas" by "Ł", and each later state still contains that
    // letter, so not one key is reported.
    EXPECT_TRUE(tracked.isEmpty());
    // Return is held back too, or the handler would take over a text that cannot be stored.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(hint(), QStringLiteral("Nicht speicherbares Zeichen „Ł“: die Eingabe wird nicht gespeichert."));

    // Mended: the mark goes and the text is reported, also on finishing.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeKeys::Type(edit, QStringLiteral("L"));
    // Deleting "Ł" already leaves a text that can be stored, so the state without its first letter
    // is reported before the complete name.
    EXPECT_EQ(tracked, QStringList({QStringLiteral("ukasiewicz"), QStringLiteral("Lukasiewicz")}));
    EXPECT_EQ(ValidationUtils::FindErrorShape(edit, false), nullptr);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(finished, 1);

    // Several characters, an invisible one by its number; a password's hint
    // names none; a text written from code takes the mark away.
    edit->selectAll();
    // The literal holds an invisible U+200B between "z" and the second "Ő"; typed anew by eye it
    // would get lost. The hint names "Ő" once although it comes twice, and leaves out "z", which
    // can be stored.
    TypeKeys::Type(edit, QStringLiteral("Őz​Ő"));
    EXPECT_EQ(hint(),
              QStringLiteral("Nicht speicherbare Zeichen „Ő“ U+200B: die Eingabe wird nicht gespeichert."));
    edit->setEchoMode(QLineEdit::Password);
    // The hint is read after another key, so it is the one built while the field hides its text.
    TypeKeys::Type(edit, QStringLiteral("ł"));
    EXPECT_EQ(hint(), QStringLiteral(
                          "Ein Zeichen kann nicht gespeichert werden: die Eingabe wird nicht gespeichert."));
    SetEditText(edit, QStringLiteral("Müller"));
    EXPECT_TRUE(edit->Storable());
    EXPECT_EQ(ValidationUtils::FindErrorShape(edit, false), nullptr);
    // Still the two reports from the mended name: neither the unstorable inputs nor the text
    // written from code added one.
    EXPECT_EQ(tracked.size(), 2);

    // An edit of no 8-bit field (a search, a combo's filter) takes any letter.
    TEditEx* free = CreateRoundedEdit(&Form, {}, 20, 200, 200, 27, {}, 14, 0xFF000000, false, Qt::AlignLeft,
                                      {}, [&](TEditEx* Sender) { tracked << Sender->text(); });
    free->setObjectName(QStringLiteral("Suche"));
    TypeKeys::Type(free, QStringLiteral("Ł"));
    // Had the edit reported nothing, the last entry would still be "Lukasiewicz" from the other
    // field.
    EXPECT_EQ(tracked.last(), QStringLiteral("Ł"));
    EXPECT_EQ(ValidationUtils::FindErrorShape(free, false), nullptr);
}

// A port field marks what is no port as a caption edit marks a character it
// cannot store, and its handlers hear nothing of it; the character is named
// first. A port written from code (a reload) marks or unmarks it too.
TEST_F(ControlsTest, APortEditMarksWhatIsNoPortAndReportsNothingOfIt)
{
    QStringList tracked;
    QStringList finished;
    int x = 20;
    TEditEx* edit = CreateCaptionEdit(
        &Form, x, 40, 90, QStringLiteral("Port"), QStringLiteral("15092"), FMXDefines::TextColor,
        Qt::AlignLeft, false, nullptr, [&](TEditEx* Sender) { finished << Sender->text(); },
        [&](TEditEx* Sender) { tracked << Sender->text(); });
    edit->setObjectName(QStringLiteral("Port"));
    // Switched on after the edit was made with 15092, which is a port, so no mark may appear.
    edit->SetPortOnly(true);
    const auto hint = [&] {
        QWidget* mark = ValidationUtils::FindErrorShape(edit, false);
        return mark ? mark->toolTip() : QString();
    };
    EXPECT_EQ(hint(), QString());
    edit->setFocus();
    edit->selectAll();
    TypeKeys::Type(edit, QStringLiteral("8ł"));
    // "8ł" breaks both rules at once, being no port and holding a character that cannot be stored;
    // the hint about the character wins.
    EXPECT_EQ(hint(), QStringLiteral("Nicht speicherbares Zeichen „ł“: die Eingabe wird nicht gespeichert."));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(hint(), QString());
    TypeKeys::Type(edit, QStringLiteral("0000"));
    // Typing four zeros after the 8 passes through 80, 800 and 8000, which are ports, and ends at
    // 80000, above the highest port 65535.
    EXPECT_EQ(hint(), AccessDataUtils::NoPortHint);
    QTest::keyClick(edit, Qt::Key_Return);
    // Storable() answers for both rules, so a caller need not ask separately whether the port is
    // valid.
    EXPECT_FALSE(edit->Storable());
    // The "8" stands twice: once as typed and once when Backspace took the "ł" away. "8ł" and
    // "80000" are missing.
    EXPECT_EQ(tracked, QStringList({QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("80"),
                                    QStringLiteral("800"), QStringLiteral("8000")}));
    EXPECT_TRUE(finished.isEmpty()) << "80000 is no port";
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    // Backspace makes 8000 of 80000, and the Return after it is the first one to be reported.
    EXPECT_EQ(finished, QStringList{QStringLiteral("8000")});

    // 0 lies below the lowest port that is accepted.
    SetEditText(edit, QStringLiteral("0"));
    EXPECT_EQ(hint(), AccessDataUtils::NoPortHint);
    // A dot between the digits is accepted, so a check for digits alone would be too strict here.
    SetEditText(edit, QStringLiteral("15.092"));
    EXPECT_EQ(hint(), QString());
}

// Long values used to show their end, so that a field seemed to hold
// something else than it did.
TEST_F(ControlsTest, AFieldShowsTheBeginningOfALongValue)
{
    const QString long1 = QStringLiteral("Labor für Laboratoriumsmedizin und Mikrobiologie am Hafen");
    const QString long2 = QStringLiteral("Gemeinschaftspraxis für Allgemeinmedizin Dr. Mustermann");
    int x = 20;
    TEditEx* edit = CreateCaptionEdit(&Form, x, 40, 120, QStringLiteral("Institution"), long1,
                                      FMXDefines::TextColor, Qt::AlignLeft, false, nullptr, nullptr, nullptr);
    TEditEx* other = CreateCaptionEdit(&Form, x, 40, 120, QStringLiteral("Ort"), {}, FMXDefines::TextColor,
                                       Qt::AlignLeft, false, nullptr, nullptr, nullptr);
    // QLineEdit puts the cursor at the end of a text it is given, and a long text then scrolls to
    // its end. The edit has to move the cursor back to 0 itself.
    EXPECT_EQ(edit->cursorPosition(), 0);
    SetEditText(edit, long2);
    EXPECT_EQ(edit->cursorPosition(), 0);
    edit->show();
    other->show();
    Form.activateWindow();
    // The rest depends on real focus events, which Qt sends within an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    // Left after typing at its end: the field shows its beginning again.
    edit->setFocus(Qt::TabFocusReason);
    // Puts the cursor where typing would have left it, so that the 0 expected after leaving is a
    // change.
    edit->end(false);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->cursorPosition(), 0);
    // A text written while the operator is in the field leaves the caret alone.
    other->end(false);
    SetEditText(other, long1);
    // The field was empty and had the focus, so the cursor ends where setText puts it, behind the
    // last character. Without the focus it would go to 0 as above.
    EXPECT_EQ(other->cursorPosition(), long1.size());
}

TEST_F(ControlsTest, CaptionEditsLineUpSideBySide)
{
    // Handed to both calls by reference; each call leaves it at the start of the next field.
    int x = 20;
    QLabel* first = nullptr;
    QLabel* second = nullptr;
    TEditEx* a = CreateCaptionEdit(&Form, x, 40, 100, QStringLiteral("Plz"), QStringLiteral("12345"),
                                   FMXDefines::TextColor, Qt::AlignLeft, false, &first, nullptr, nullptr);
    TEditEx* b = CreateCaptionEdit(&Form, x, 40, 150, QStringLiteral("Ort"), QStringLiteral("Köln"),
                                   FMXDefines::TextColor, Qt::AlignLeft, false, &second, nullptr, nullptr,
                                   QStringLiteral("Ort"), 7);
    EXPECT_EQ(b->x() - a->x(), 110);
    // Each field takes its width and a gap of 10: 20 + (100 + 10) + (150 + 10) = 290.
    EXPECT_EQ(x, 20 + 110 + 160);
    // The edit begins 19 pixels below the y that was asked for, 40 + 19 = 59, which leaves room
    // for its caption.
    EXPECT_EQ(a->geometry(), QRect(20, 59, 100, 27));
    // The caption starts at the y asked for and 7 pixels right of the edit's left side.
    EXPECT_EQ(first->geometry().topLeft(), QPoint(27, 40));
    EXPECT_EQ(second->text(), QStringLiteral("Ort"));
    EXPECT_EQ(b->TagString, QStringLiteral("Ort"));
    EXPECT_EQ(b->Tag, 7);
    EXPECT_EQ(first->font().family(), QStringLiteral("Verdana"));
}

TEST_F(ControlsTest, AChosenFolderIsWrittenAndReportedOnce)
{
    TScriptedQuestions questions;
    // The answers are used up in order; the empty string is what a cancelled choice gives back.
    questions.Directories = {QStringLiteral("/srv/kis/vom"), QString()};
    QStringList reported;
    TFolderEdit folder(&Form, questions, 20, 100, 300, 27, QStringLiteral("Pfad vom KIS"),
                       QStringLiteral("/srv"), FMXDefines::TextColor,
                       [&](TEditEx* Edit) { reported << Edit->text(); });
    folder.FolderAction()->trigger();
    // The folder shown so far, /srv, is handed to the question as its starting point.
    EXPECT_EQ(questions.Asked, QStringList{QStringLiteral("Verzeichnis auswählen @ /srv")});
    EXPECT_EQ(folder.FolderName(), QStringLiteral("/srv/kis/vom"));
    EXPECT_EQ(folder.Edit()->text(), QStringLiteral("/srv/kis/vom"));
    // Writing the chosen folder into the edit must not count as a second change beside the choice
    // itself.
    EXPECT_EQ(reported, QStringList{QStringLiteral("/srv/kis/vom")});
    // Cancelled: nothing changes and nothing is reported.
    folder.FolderAction()->trigger();
    EXPECT_EQ(folder.FolderName(), QStringLiteral("/srv/kis/vom"));
    EXPECT_EQ(reported.size(), 1);
}

TEST_F(ControlsTest, TheSwitchReportsOnlyTheOperatorsToggle)
{
    int changes = 0;
    TSwitch* sw = CreateCaptionSwitch(&Form, QStringLiteral("Aktiv"), 20, 160, FMXDefines::TextColor, true,
                                      [&](TSwitch*) { ++changes; });
    EXPECT_TRUE(sw->IsOn());
    EXPECT_EQ(changes, 0) << "creating it reports nothing";
    // Turned off from code first, so that the click has to turn it on again and a click without
    // effect cannot pass.
    sw->SetOn(false);
    EXPECT_FALSE(sw->IsOn());
    EXPECT_EQ(changes, 0);
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(sw->IsOn());
    EXPECT_EQ(changes, 1);

    // The fifth argument divides the default size: 2 halves it, and 0 means undivided, so it must
    // be caught before any division.
    TSwitch plain(&Form, 0, 0, false, 0, nullptr);
    TSwitch halved(&Form, 0, 0, false, 2, nullptr);
    EXPECT_EQ(plain.size(), QSize(TSwitch::DefaultWidth, TSwitch::DefaultHeight));
    EXPECT_EQ(halved.size(), QSize(TSwitch::DefaultWidth / 2, TSwitch::DefaultHeight / 2));
}

TEST_F(ControlsTest, ADisabledButtonIsGreyAndIgnoresClicks)
{
    int clicks = 0;
    int doubleClicks = 0;
    TButtonControl button(&Form, 20, 220, 140, 32, QStringLiteral("Speichern"), FMXDefines::ButtonFillColor,
                          FMXDefines::ButtonFillOverColor, 0xFFFFFFFF, QStringLiteral("Verdana"), 13, false,
                          [&](TButtonControl*) { ++clicks; });
    button.OnDblClick = [&](TButtonControl*) { ++doubleClicks; };
    button.show();
    // CurrentFill() tells the colour for the present state, so the states can be compared without
    // painting.
    EXPECT_EQ(button.CurrentFill(), FMXDefines::ButtonFillColor);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    button.setEnabled(false);
    EXPECT_EQ(button.CurrentFill(), TButtonControl::DisabledColor);
    // Grabs the button as painted and looks near its left edge. A disabled look made by opacity
    // would mix the grey with the background and give another colour.
    EXPECT_EQ(button.grab().toImage().pixelColor(8, 16), ToColor(TButtonControl::DisabledColor))
        << "painted in the solid grey, not faded over its parent";
    // The counts from before must stay as they are: one click and no double click.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubleClicks, 0);

    button.setEnabled(true);
    EXPECT_EQ(button.CurrentFill(), FMXDefines::ButtonFillColor);
    QTest::mouseDClick(&button, Qt::LeftButton);
    // Just the double clicks are compared, since the presses and releases of a double click may
    // also count as clicks.
    EXPECT_EQ(doubleClicks, 1);
}

TEST_F(ControlsTest, ATabButtonIsOpenBelowOrClosedByItsBottomLine)
{
    TButtonControl tab(&Form, 20, 220, 120, 30, QStringLiteral("Allgemein"), 0xFFFFFFFF, 0xFFFFFFFF,
                       0xFF000000, {}, 14, false, nullptr);
    tab.show();
    const QColor line = ToColor(0xFF808080);
    // Open draws the left, top and right lines of the 120 by 30 button and leaves out the bottom
    // row 29, so the tab runs into the page below it.
    tab.TabEffect(true, 0xFF808080);
    QImage image = tab.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 15), line);
    EXPECT_EQ(image.pixelColor(60, 0), line);
    EXPECT_EQ(image.pixelColor(119, 15), line);
    EXPECT_NE(image.pixelColor(60, 29), line);
    tab.TabEffect(false, 0xFF808080);
    // A grabbed image is a copy, so the button must be grabbed again to show the new state.
    image = tab.grab().toImage();
    // Closed is the reverse: the line runs along the bottom and the sides have none.
    EXPECT_EQ(image.pixelColor(60, 29), line);
    EXPECT_NE(image.pixelColor(0, 15), line);
}

TEST_F(ControlsTest, ACollapsibleSectionOpensAndClosesItsContent)
{
    // The 30 is the height of the section's bar, the 80 the height its content reaches when open.
    TFloatRectangle section(&Form, 20, 280, 400, 30, 80, FMXDefines::FloatRectangleColor, 0xFFFFFFFF,
                            QStringLiteral("Eingehende Verbindungen"), QStringLiteral("Verdana"), 14,
                            0xFF000000, false);
    section.show();
    section.Content()->show();
    int flips = 0;
    section.OnChangeExpand = [&](TFloatRectangle*) { ++flips; };
    EXPECT_FALSE(section.Expanded());
    EXPECT_EQ(section.Content()->height(), 0);

    QTest::mouseClick(&section, Qt::LeftButton);
    // Expanded() changes at once with the click, while height and arrow are still moving; hence a
    // direct check here and a wait on the next line.
    EXPECT_TRUE(section.Expanded());
    // Both ends of the movement are waited for: the content at its 80 pixels and the arrow turned
    // by 90 degrees.
    ASSERT_TRUE(WaitUntil([&] { return section.Content()->height() == 80 && section.ArrowAngle() == 90; }));
    QTest::mouseClick(&section, Qt::LeftButton);
    EXPECT_FALSE(section.Expanded());
    ASSERT_TRUE(WaitUntil([&] { return section.Content()->height() == 0 && section.ArrowAngle() == 0; }));
    // One report for each of the two clicks, and none more from the movement in between.
    EXPECT_EQ(flips, 2);
    section.SetExpanded(true);
    EXPECT_EQ(flips, 2) << "opening from code reports nothing";
}

TEST_F(ControlsTest, LabelsSizeThemselvesAndOnlyHoverLabelsTakeTheMouse)
{
    // A width of 0 means as wide as the text needs; without a height the label gets 24.
    QLabel* automatic = CreateLabel(&Form, QStringLiteral("Institution"), 5, 6, 0, {}, 14, 0xFF000000);
    EXPECT_EQ(automatic->height(), 24);
    EXPECT_EQ(automatic->width(), automatic->sizeHint().width());
    // No hover colour is given, so the label lets the mouse through to what lies beneath it.
    EXPECT_TRUE(automatic->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The last two arguments are the height and the hover colour. The colour is what makes this
    // label take the mouse, since it has to notice the pointer.
    QLabel* fixed = CreateLabel(&Form, QStringLiteral("BSNR"), 5, 40, 90, QStringLiteral("Verdana"), 14,
                                0xFF000000, false, Qt::AlignLeft, false, 30, FMXDefines::AccentColor);
    EXPECT_EQ(fixed->size(), QSize(90, 30));
    EXPECT_FALSE(fixed->testAttribute(Qt::WA_TransparentForMouseEvents));

    int clicks = 0;
    QLabel* caption = CreateClickLabel(
        &Form, QStringLiteral("Nachname"), 5, 80, 0, {}, 16, 0xFF000000, FMXDefines::AccentColor,
        [&](QLabel*) { ++clicks; }, QStringLiteral("Sortieren"));
    caption->show();
    QTest::mouseClick(caption, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(caption->toolTip(), QStringLiteral("Sortieren"));
}

TEST_F(ControlsTest, CheckBoxesAndMemosReportOnlyTheOperatorsChanges)
{
    int toggles = 0;
    QCheckBox* box = CreateCheckBox(&Form, QStringLiteral("Aktiv"), 10, 10, 120, 24, false, {}, 14,
                                    0xFF000000, [&](QCheckBox*) { ++toggles; });
    box->show();
    FontsUtils::InstallFontSubstitutes();
    // QFontInfo names the family really used, where font().family() would repeat the one asked
    // for. The substitutes must be installed first, and Carlito must be present on the machine.
    EXPECT_EQ(QFontInfo(box->font()).family(), QStringLiteral("Carlito"));
    SetChecked(box, true);
    // Besides the helper, a bare setChecked must stay silent too, although Qt emits toggled for
    // it.
    box->setChecked(false);
    EXPECT_EQ(toggles, 0);
    // Clicks 8 pixels from the left, on the box itself, instead of in the middle of the 120 pixel
    // wide control.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(toggles, 1);

    int typed = 0;
    TMemoEx* memo = CreateMemo(&Form, QStringLiteral("erste Zeile"), 10, 50, 300, 80, {}, 14, 0xFF000000,
                               [&](TMemoEx*) { ++typed; });
    memo->show();
    EXPECT_EQ(QFontInfo(memo->font()).family(), QStringLiteral("Carlito"));
    EXPECT_FALSE(memo->Changed);
    // Writing from code leaves Changed false, so the flag can tell whether the operator has edited
    // the text.
    SetMemoText(memo, QStringLiteral("neu\nzweite Zeile"));
    EXPECT_EQ(typed, 0);
    EXPECT_FALSE(memo->Changed);
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("ab"));
    // Reported at each key: "a" and "b" give two, with no leaving of the field needed.
    EXPECT_EQ(typed, 2);
    EXPECT_TRUE(memo->Changed);
}

TEST_F(ControlsTest, APaddedMemoLiesInAWhiteRectangleInsetByItsPadding)
{
    // Padding needs a square memo and a side padding above 0. A rounded memo gets none even with
    // 6, and then lies directly on the form.
    const struct
    {
        bool Rounded;
        int SidePadding;
        bool Padded;
    } cases[] = {{false, 6, true}, {false, 1, true}, {false, 0, false}, {true, 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rounded " << c.Rounded << ", padding " << c.SidePadding);
        TMemoEx* memo = CreateMemo(&Form, QStringLiteral("Bemerkung"), 20, 40, 300, 80, {}, 14, 0xFF000000,
                                   nullptr, c.Rounded, c.SidePadding);
        QApplication::processEvents();
        if (!c.Padded) {
            EXPECT_EQ(memo->PaddingRectange, nullptr);
            EXPECT_EQ(memo->parentWidget(), &Form);
            EXPECT_EQ(memo->geometry(), QRect(20, 40, 300, 80));
        } else {
            QWidget* padding = memo->PaddingRectange;
            // Stops the test before the pointer is used, as the lines below would otherwise read
            // through null.
            ASSERT_NE(padding, nullptr);
            EXPECT_EQ(padding->parentWidget(), &Form);
            EXPECT_EQ(padding->geometry(), QRect(20, 40, 300, 80));
            EXPECT_EQ(memo->parentWidget(), padding);
            // The padding applies to the sides, while top and bottom keep one pixel: with 6 the
            // memo is 300 - 12 = 288 wide and 80 - 2 = 78 high.
            EXPECT_EQ(memo->geometry(), QRect(c.SidePadding, 1, 300 - 2 * c.SidePadding, 78));
            // Column 0 lies outside the memo even with a padding of 1, so this pixel belongs to
            // the rectangle.
            EXPECT_EQ(padding->grab().toImage().pixelColor(0, 40), QColor(Qt::white));
            // The memo follows its rectangle.
            padding->resize(400, 100);
            QApplication::processEvents();
            EXPECT_EQ(memo->geometry(), QRect(c.SidePadding, 1, 400 - 2 * c.SidePadding, 98));
            // The memo is a child of the rectangle and dies with it, hence the continue below: the
            // delete at the end of the loop would free it a second time.
            delete padding;
            EXPECT_TRUE(Form.findChildren<TMemoEx*>().isEmpty()) << "the memo goes with its rectangle";
            continue;
        }
        delete memo;
    }
}

TEST_F(ControlsTest, ADropDownButtonShowsItsPopupPressedAndHidesIt)
{
    auto* anchor = new QWidget(&Form);
    anchor->setGeometry(100, 60, 120, 24);
    auto* popup = new QWidget(&Form);
    popup->resize(150, 80);
    auto* button = new TDropDownButton(&Form, popup, TDropDownDirection::Bottom);
    button->setGeometry(300, 60, 16, 16);
    auto* other = new TDropDownButton(&Form, new QWidget(&Form), TDropDownDirection::Left);
    anchor->show();
    button->show();
    other->show();
    EXPECT_FALSE(popup->isVisible());
    // The arrow's angle follows from the direction: 270 degrees for Bottom, 0 for Left.
    EXPECT_EQ(button->ArrowAngle(), 270);
    EXPECT_EQ(other->ArrowAngle(), 0);
    // Kept from the unpressed state, to show below that the black corner comes from pressing.
    const QColor normal = button->grab().toImage().pixelColor(0, 0);

    // The popup takes its place from the anchor at x 100, not from the button at x 300: y is 60 +
    // 21 = 81, within the anchor's height of 24.
    button->ShowDropDown(anchor);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), QPoint(100, 81)) << "21 pixels below the anchor's top";
    EXPECT_TRUE(button->Pressed());
    // One drop-down at a time is remembered for the whole program; showing another and closing all
    // popups both work on it.
    EXPECT_EQ(TDropDownButton::Shown(), button);
    const QImage pressed = button->grab().toImage();
    EXPECT_EQ(pressed.pixelColor(0, 0), QColor(Qt::black)) << "the frame";
    EXPECT_EQ(pressed.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(pressed.pixelColor(8, 6), QColor(Qt::black)) << "the arrow's wide end up";
    EXPECT_EQ(pressed.pixelColor(8, 14), QColor(Qt::white)) << "its tip down, short of the frame";
    EXPECT_NE(normal, QColor(Qt::black));

    // Another drop-down takes the place of the first; close-all hides it.
    other->ShowDropDown();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(other->Popup()->pos(), other->pos() + QPoint(0, 21));
    EXPECT_TRUE(OrvelControlsUtils::AnyPopupOpen());
    OrvelControlsUtils::CloseAllPopups();
    EXPECT_FALSE(other->Popup()->isVisible());
    EXPECT_EQ(TDropDownButton::Shown(), nullptr);
    OrvelControlsUtils::CloseAllPopups(); // with none shown: nothing

    // A click shows, the next click hides.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_TRUE(popup->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_FALSE(popup->isVisible());

    // At the mouse: in the window, 24 pixels up.
    button->ShowDropDown(nullptr, true);
    // The pointer's place on the screen is turned into the form's coordinates. It is read again
    // here, so the mouse must not move between the two lines.
    EXPECT_EQ(popup->pos(), Form.mapFromGlobal(QCursor::pos()) - QPoint(0, 24));
    delete button;
    // Deleted while its popup was open: the remembered pointer has to be cleared, or the next
    // closing of popups would use a freed button.
    EXPECT_EQ(TDropDownButton::Shown(), nullptr) << "a freed drop-down is shown no more";
}

TEST_F(ControlsTest, TheDeleteIconShowsOnlyUnderTheMouse)
{
    QStringList deleted;
    TImageEx* icon = CreateDeleteImage(
        &Form, 100, 10, [&](TImageEx* Sender) { deleted << Sender->TagString; }, QStringLiteral("Löschen"),
        QStringLiteral("ID-1"));
    icon->show();
    EXPECT_EQ(icon->size(), QSize(16, 16));
    EXPECT_EQ(icon->Opacity(), 0.0);
    // Enter and leave are sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(108, 18));
    QApplication::sendEvent(icon, &enter);
    EXPECT_EQ(icon->Opacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(icon, &leave);
    EXPECT_EQ(icon->Opacity(), 0.0);
    QTest::mouseClick(icon, Qt::LeftButton);
    // The click counts although the opacity is back at 0: hiding concerns the painting, not the
    // mouse. The handler learns from TagString which entry is meant.
    EXPECT_EQ(deleted, QStringList{QStringLiteral("ID-1")});

    // Made without showing on hover, so it is fully visible from the start.
    TImageEx* menu = CreateIconImage(&Form, QStringLiteral("Menu"), 130, 10, 16, 16, nullptr, false, {});
    EXPECT_EQ(menu->Opacity(), 1.0);

    TCaptionRectangle left(&Form, 10, 200, 200, 30, FMXDefines::CaptionRectangleColor,
                           QStringLiteral("Werte"), {}, 14, 0xFF000000, true, Qt::AlignLeft);
    TCaptionRectangle centred(&Form, 10, 240, 200, 30, FMXDefines::CaptionRectangleColor,
                              QStringLiteral("Werte"), {}, 14, 0xFF000000, true, Qt::AlignHCenter);
    // Text at the left keeps 5 pixels from the edge; for centred text an indent would push it off
    // the middle.
    EXPECT_EQ(left.indent(), 5);
    EXPECT_EQ(centred.indent(), 0);
}

TEST_F(ControlsTest, LinesRectanglesAndScrollBoxesDrawAndReportAsMade)
{
    // Neither call names a direction: 100 by 3 gives a lying line and 3 by 50 a standing one. A
    // thickness of 1 within a height of 3 colours the middle row 1 and leaves row 0 free.
    TLine* line = CreateLine(&Form, 0xFFFF0000, 10, 10, 100, 3, Qt::SolidLine, 1);
    TLine* upright = CreateLine(&Form, 0xFF0000FF, 10, 20, 3, 50);
    EXPECT_TRUE(line->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage across = line->grab().toImage();
    EXPECT_EQ(across.pixelColor(50, 1), QColor(Qt::red));
    EXPECT_NE(across.pixelColor(50, 0), QColor(Qt::red)) << "one pixel thick, in the middle";
    EXPECT_EQ(upright->grab().toImage().pixelColor(1, 25), QColor(Qt::blue));

    int painted = 0;
    TColorRectangle* rectangle = CreateColorRectangle(&Form, 0xFF1F497D, 200, 10, 40, 30,
                                                      [&](TColorRectangle*, QPainter&) { ++painted; });
    EXPECT_EQ(rectangle->grab().toImage().pixelColor(20, 15), QColor(0x1F, 0x49, 0x7D));
    // At least one, because the handler runs at each painting and the number of paintings is up to
    // Qt.
    EXPECT_GE(painted, 1);
    rectangle->SetFillColor(0xFFFFFFFF);
    EXPECT_EQ(rectangle->grab().toImage().pixelColor(20, 15), QColor(Qt::white));

    int pressed = 0;
    TScrollBox* box =
        CreateScrollBox(&Form, 300, 10, 120, 100, [&](TScrollBox*, QMouseEvent*) { ++pressed; });
    EXPECT_EQ(box->geometry(), QRect(300, 10, 120, 100));
    // 400 pixels of height do not fit into the box of 100, while a width of 100 stays below its
    // 120.
    box->Content()->resize(100, 400);
    QApplication::processEvents();
    EXPECT_TRUE(box->verticalScrollBar()->isVisible()) << "content higher than the box scrolls";
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    // In a Qt scroll area the viewport receives the mouse, so the click goes there and not to the
    // box.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(pressed, 1);
}

TEST_F(ControlsTest, AnEditsCalendarIconSitsWhereAskedAndShowsOnlyUnderTheMouse)
{
    auto* partner = new QLabel(&Form);
    struct TCase
    {
        TIconPosition Position;
        bool WithFrame;
        QWidget* Host; // nullptr: the edit
        QPoint At;
    };
    // The icon is 16 pixels wide. Left puts it at 100 - 16 - 2 = 82, Right 4 pixels behind the
    // edit at 224, both centred in height at 50 + (26 - 16) / 2 = 55. Inside counts in the edit's
    // own coordinates: 120 - 17 = 103 leaves one pixel to its right.
    const TCase cases[] = {
        {TIconPosition::Left, false, &Form, QPoint(100 - 18, 50 + 5)},
        {TIconPosition::Right, true, &Form, QPoint(100 + 120 + 4, 50 + 5)},
        {TIconPosition::Inside, false, nullptr, QPoint(120 - 17, (26 - 16) / 2)},
        {TIconPosition::Inside, true, nullptr, QPoint(120 - 17, (26 - 16) / 2)},
    };
    for (const TCase& c : cases) {
        QList<QWidget*> clicked;
        TImageEx* icon = nullptr;
        TEditEx* edit = CreateEdit(
            &Form, QStringLiteral("01.12.2026"), 100, 50, 120, 26, {}, 14, 0xFF000000, false, Qt::AlignLeft,
            nullptr, nullptr, c.WithFrame, [&](TImageEx* Sender) { clicked << Sender->TagControl; }, partner,
            c.Position, &icon);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->parentWidget(), c.Host ? c.Host : edit) << int(c.Position);
        EXPECT_EQ(icon->pos(), c.At) << int(c.Position);
        EXPECT_EQ(icon->size(), QSize(16, 16));
        // Mapped to the form, because a framed edit need not be a direct child of it and its own
        // pos() could then mean something else.
        EXPECT_EQ(edit->mapTo(&Form, QPoint(0, 0)), QPoint(100, 50)) << "framed or bare, the edit is at X, Y";
        EXPECT_EQ(icon->TagControl, edit);
        EXPECT_EQ(icon->TagControl2, partner);
        EXPECT_EQ(icon->Opacity(), 0.0) << "hidden until the mouse is over it";
        QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
        QApplication::sendEvent(icon, &enter);
        EXPECT_EQ(icon->Opacity(), 1.0);
        QTest::mouseClick(icon, Qt::LeftButton);
        // The icon carries its edit in TagControl, so one handler can serve several edits.
        EXPECT_EQ(clicked, QList<QWidget*>{edit});
        // The icon goes first: placed inside, it is a child of the edit and would be freed with
        // it, leaving a dangling pointer. Placed beside the edit, it belongs to the form and needs
        // its own delete.
        delete icon;
        delete edit;
    }
    TImageEx sentinel(&Form, {}, 0, 0, 1, 1, false);
    // Starts at a real icon, so that the null expected below proves that CreateEdit wrote the
    // pointer and did not merely leave it untouched.
    TImageEx* none = &sentinel;
    std::unique_ptr<TEditEx> plain(CreateEdit(&Form, {}, 10, 10, 80, 24, {}, 14, 0, false, Qt::AlignLeft,
                                              nullptr, nullptr, false, {}, nullptr, TIconPosition::Inside,
                                              &none));
    EXPECT_EQ(none, nullptr) << "no handler, no icon";
}

TEST_F(ControlsTest, ImagesRectanglesAndArrowsAsMade)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("red.png"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(file));
    // Image is made while the table is built. Filled tells whether a picture was loaded, which is
    // separate from whether the control exists.
    struct TCase
    {
        const char* What;
        TImageEx* Image;
        bool TakesMouse;
        bool HoverRevealed;
        qreal Opacity;
        bool Filled;
    };
    // The same 0.5 has two meanings: CreateImage dims the picture for good, while CreateImageEx
    // hides it until the mouse comes, so its opacity starts at 0. A missing file still gives a
    // control, just with an empty pixmap.
    const TCase cases[] = {
        {"image", CreateImage(&Form, file, 10, 10, 16, 16), false, false, 1.0, true},
        {"dimmed image", CreateImage(&Form, file, 30, 10, 16, 16, 0.5), false, false, 0.5, true},
        {"missing file", CreateImage(&Form, folder.filePath(QStringLiteral("x.png")), 50, 10, 16, 16), false,
         false, 1.0, false},
        {"image taking the mouse", CreateImageEx(&Form, file, 70, 10, 16, 16), true, false, 1.0, true},
        {"hover image", CreateImageEx(&Form, file, 90, 10, 16, 16, 0.5), true, true, 0.0, true},
        {"menu icon", CreateMenuImage(&Form, 110, 10, 16, 16, nullptr, QStringLiteral("Menü")), true, false,
         1.0, true},
        {"sort arrow up", CreateDartUpImage(&Form, 130, 10, 16, 16), true, false, 1.0, true},
        {"sort arrow down", CreateDartDownImage(&Form, 150, 10, 16, 16), true, false, 1.0, true},
    };
    for (const TCase& c : cases) {
        // The attribute says that the mouse passes through, so it is negated to compare with
        // TakesMouse.
        EXPECT_EQ(!c.Image->testAttribute(Qt::WA_TransparentForMouseEvents), c.TakesMouse) << c.What;
        EXPECT_EQ(c.Image->HoverRevealed(), c.HoverRevealed) << c.What;
        EXPECT_DOUBLE_EQ(c.Image->Opacity(), c.Opacity) << c.What;
        EXPECT_EQ(!c.Image->pixmap().isNull(), c.Filled) << c.What;
    }

    int clicks = 0;
    // The flag after the pen style asks for the shadow, which is a graphics effect on the button.
    TButtonRectangle* button =
        CreateButtonRectangle(&Form, 0xFFFFFFFF, 200, 10, 60, 30, 0xFF808080, Qt::SolidLine, true,
                              [&](TButtonRectangle*) { ++clicks; });
    TButtonRectangle* flat =
        CreateButtonRectangle(&Form, 0xFFFFFFFF, 270, 10, 60, 30, 0xFF808080, Qt::NoPen, false, nullptr);
    EXPECT_NE(button->graphicsEffect(), nullptr) << "with shadow";
    EXPECT_EQ(flat->graphicsEffect(), nullptr);
    // The left column shows the grey border; with Qt::NoPen the white fill reaches the edge.
    EXPECT_EQ(button->grab().toImage().pixelColor(0, 15), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(flat->grab().toImage().pixelColor(0, 15), QColor(Qt::white));
    QTest::mouseClick(button, Qt::LeftButton);
    // Made without a handler, so this click must find nothing to call and leave the count at 1.
    QTest::mouseClick(flat, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // The position in the window, through every parent.
    TColorRectangle* outer = CreateColorRectangle(&Form, 0xFFFFFFFF, 300, 100, 200, 200);
    TColorRectangle* inner = CreateColorRectangle(outer, 0xFFFFFFFF, 20, 30, 100, 100);
    QLabel* label = CreateLabel(inner, QStringLiteral("x"), 5, 7, 0, {}, 14, 0);
    // Adds up the places of the label and both rectangles: x is 300 + 20 + 5 = 325, y is 100 + 30
    // + 7 = 137.
    EXPECT_EQ(GetFormPosition(label), QPoint(325, 137));
    // The window counts as its own origin, wherever it stands on the screen.
    EXPECT_EQ(GetFormPosition(&Form), QPoint(0, 0));

    int turned = 0;
    TDartControlEx dart(&Form, 10, 100, 16, 16, QStringLiteral("BlueDart"),
                        [&](TDartControlEx*) { ++turned; });
    EXPECT_TRUE(dart.Collapsed());
    EXPECT_EQ(dart.Angle(), 0.0);
    QTest::mouseClick(&dart, Qt::LeftButton);
    // The state changes at once with the click; the angle is waited for, as it may get there
    // later.
    EXPECT_FALSE(dart.Collapsed());
    EXPECT_EQ(turned, 1);
    EXPECT_TRUE(WaitUntil([&] { return dart.Angle() == 90.0; })) << "opened, it points down";
    dart.SetCollapsed(true);
    EXPECT_EQ(turned, 1) << "set from code, it reports nothing";
    EXPECT_TRUE(WaitUntil([&] { return dart.Angle() == 0.0; }));
}

TEST_F(ControlsTest, AFocusShadowShowsWhileTheEditHasTheFocus)
{
    // The shadow follows the focus, so the form must be active for focus changes to arrive.
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    TEditEx* shadowed = CreateRoundedEdit(&Form, {}, 10, 10, 150, 27, {}, 14, 0, false, Qt::AlignLeft,
                                          nullptr, nullptr, false, false, true, 0xFFC0C0C0, true);
    TEditEx* other =
        CreateRoundedEdit(&Form, {}, 10, 50, 150, 27, {}, 14, 0, false, Qt::AlignLeft, nullptr, nullptr);
    shadowed->show();
    other->show();
    // The effect stays on the edit the whole time and is switched on and off, so these checks ask
    // isEnabled() and not whether there is one.
    ASSERT_NE(shadowed->graphicsEffect(), nullptr);
    EXPECT_EQ(other->graphicsEffect(), nullptr);
    // Moves the focus away first, so that the shadow is checked in its off state before it comes
    // on.
    other->setFocus();
    EXPECT_FALSE(shadowed->graphicsEffect()->isEnabled());
    shadowed->setFocus();
    EXPECT_TRUE(shadowed->graphicsEffect()->isEnabled());
    other->setFocus();
    EXPECT_FALSE(shadowed->graphicsEffect()->isEnabled());
}

// Sets the controls out on one form and saves a picture of it; apart from the wait for the open
// section it checks nothing.
TEST_F(ControlsTest, Screen)
{
    TSearchEdit search(&Form, FMXDefines::TextColor, 50, 6, 180, 26, nullptr, nullptr, true);
    SetEditText(search.Edit(), QStringLiteral("Müller"));
    // Passed on from one field to the next: the second starts at 50 + 100 + 10 = 160.
    int x = 50;
    CreateCaptionEdit(&Form, x, 70, 100, QStringLiteral("Plz"), QStringLiteral("50667"),
                      FMXDefines::TextColor, Qt::AlignLeft, false, nullptr, nullptr, nullptr);
    CreateCaptionEdit(&Form, x, 70, 200, QStringLiteral("Ort"), QStringLiteral("Köln"), FMXDefines::TextColor,
                      Qt::AlignLeft, false, nullptr, nullptr, nullptr);
    TScriptedQuestions questions;
    TFolderEdit folder(&Form, questions, 50, 130, 310, 27, QStringLiteral("Pfad zum KIS"),
                       QStringLiteral("/srv/kis/zum"), FMXDefines::TextColor, nullptr);
    CreateCaptionSwitch(&Form, QStringLiteral("Beim Anmelden starten"), 50, 195, FMXDefines::TextColor, true,
                        nullptr);
    CreateCaptionSwitch(&Form, QStringLiteral("Eingehende Verbindungen"), 50, 230, FMXDefines::TextColor,
                        false, nullptr);
    TButtonControl ok(&Form, 50, 275, 140, 32, QStringLiteral("Verbindung testen"),
                      FMXDefines::ButtonFillColor, FMXDefines::ButtonFillOverColor, 0xFFFFFFFF,
                      QStringLiteral("Verdana"), 13, false, nullptr);
    TButtonControl off(&Form, 200, 275, 140, 32, QStringLiteral("Befunde abrufen"),
                       FMXDefines::ButtonFillColor, FMXDefines::ButtonFillOverColor, 0xFFFFFFFF,
                       QStringLiteral("Verdana"), 13, false, nullptr);
    // Puts the disabled look next to the enabled button in the picture.
    off.setEnabled(false);
    TFloatRectangle open(&Form, 380, 70, 240, 30, 60, FMXDefines::FloatRectangleColor, 0xFFFFFFFF,
                         QStringLiteral("Ordner"), QStringLiteral("Verdana"), 14, 0xFF000000, false);
    open.SetExpanded(true);
    TFloatRectangle closed(&Form, 380, 200, 240, 30, 60, FMXDefines::FloatRectangleColor, 0xFFFFFFFF,
                           QStringLiteral("KIS-Pfade"), QStringLiteral("Verdana"), 14, 0xFF000000, false);
    TCaptionRectangle values(&Form, 380, 330, 240, 30, FMXDefines::CaptionRectangleColor,
                             QStringLiteral("Service-Werte"), QStringLiteral("Verdana"), 14, 0xFF000000, true,
                             Qt::AlignLeft);
    CreateCheckBox(&Form, QStringLiteral("Nur offene Aufträge"), 50, 330, 250, 24, true, {}, 14, 0xFF000000,
                   nullptr);
    CreateMemo(&Form, QStringLiteral("Bemerkung zum Auftrag"), 50, 360, 310, 50, {}, 14, 0xFF000000, nullptr);
    TImageEx* calendar = nullptr;
    // The empty handler is needed: without one no icon is made, calendar would be null and the
    // enter event below would have no target.
    CreateEdit(
        &Form, QStringLiteral("09.12.2026"), 380, 375, 140, 26, {}, 14, 0xFF000000, false, Qt::AlignLeft,
        nullptr, nullptr, true, [](TImageEx*) {}, nullptr, TIconPosition::Inside, &calendar);
    TDartControlEx dart(&Form, 530, 380, 16, 16, QStringLiteral("BlueDart"), nullptr);
    CreateButtonRectangle(&Form, 0xFFFFFFFF, 565, 373, 55, 30, 0xFFC0C0C0, Qt::SolidLine, true, nullptr);
    // Reaches controls nested in others too. The calendar icon stays invisible even so, because
    // its opacity is 0 until the mouse enters.
    for (QWidget* w : Form.findChildren<QWidget*>())
        w->show();
    // The calendar icon as the mouse over it shows it.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
    QApplication::sendEvent(calendar, &enter);
    // The section opens over some time; saving earlier would catch it half open and give a
    // different picture on each run.
    ASSERT_TRUE(WaitUntil([&] { return open.Content()->height() == 60; }));
    ClientShots::Save(Form, QStringLiteral("Controls"));
}

} // namespace
