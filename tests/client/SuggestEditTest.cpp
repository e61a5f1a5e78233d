// The suggestion drop-down of an edit.
#include "client/ui/MyControlsUtils.h"
#include "client/ui/SuggestEditUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/support/WaitSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Feeds key and mouse events to a line edit with suggestions and checks what the list shows, what
// gets chosen and how often ItemChanged fires. Characters go to the edit, while arrows, Return,
// Escape and clicks go to the popup, as they would with the list open. Results are read back from
// three places that must agree: the suggestion object, the edit's text and the popup. The last
// test leaves the fixture and checks a TEditEx, which gets its suggestion object through
// AssignItems and passes requests on to it.
class SuggestEditTest : public ::testing::Test
{
protected:
    // The two lists run in parallel: the second holds the data of the entry at the same position.
    // "Müller" has index 2 and data 3, so a test that mixes up index and data fails.
    void SetUp() override
    {
        Edit.setObjectName(QStringLiteral("edtName"));
        Edit.resize(220, 26);
        Edit.show();
        Edit.activateWindow();
        Edit.setFocus();
        Suggest.AssignItems({QStringLiteral("Meier"), QStringLiteral("Meyer"), QStringLiteral("Müller"),
                             QStringLiteral("Ötztal-Bäcker"), QStringLiteral("Öhler"),
                             QStringLiteral("Schulz"), QStringLiteral("Zander")},
                            {1, 2, 3, 4, 5, 6, 7});
    }

    // Key by key as an operator types, umlauts included (which QTest's key
    // clicks cannot send).
    void TypeOn(const QString& Text)
    {
        // The character travels as the event's text, which the line edit inserts whatever the key
        // code. sendEvent delivers at once, so the list is up to date when the loop ends.
        for (QChar c : Text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&Edit, &press);
        }
    }
    void Type(const QString& Text)
    {
        Edit.clear();
        TypeOn(Text);
    }
    QAbstractItemView* Popup() const { return Suggest.Completer()->popup(); }
    QString Highlighted() const { return Popup()->currentIndex().data().toString(); }

    QLineEdit Edit;
    // Declared after Edit because it takes its address; it is therefore also destroyed before the
    // edit.
    TSuggestEdit Suggest{&Edit};
};

TEST_F(SuggestEditTest, TypedPrefixListsMatchesIgnoringCase)
{
    struct
    {
        const char* Typed;
        QStringList Listed;
    } cases[] = {
        {"me", {"Meier", "Meyer"}},        {"ME", {"Meier", "Meyer"}}, {"mü", {"Müller"}}, {"MÜ", {"Müller"}},
        {"ö", {"Ötztal-Bäcker", "Öhler"}}, {"öTZ", {"Ötztal-Bäcker"}}, {"x", {}},
    };
    for (const auto& c : cases) {
        Type(QString::fromUtf8(c.Typed));
        EXPECT_EQ(Suggest.ListedItems(), c.Listed) << c.Typed;
        EXPECT_EQ(Popup()->isVisible(), !c.Listed.isEmpty()) << c.Typed;
        // A prefix alone chooses nothing, even when it leaves a single match as "mü" does; -1
        // stands for no choice.
        EXPECT_EQ(Suggest.ItemIndex(), -1) << c.Typed;
    }
}

TEST_F(SuggestEditTest, ExactlyTypedSuggestionIsChosenInItsSpelling)
{
    QSignalSpy changed(&Suggest, &TSuggestEdit::ItemChanged);
    Type(QStringLiteral("MEIER"));
    EXPECT_EQ(Suggest.ItemIndex(), 0);
    // The fifth letter completes the match, and the text is then replaced by the list's spelling
    // with the cursor still behind it.
    EXPECT_EQ(Edit.text(), QStringLiteral("Meier"));
    EXPECT_EQ(Edit.cursorPosition(), 5);
    EXPECT_EQ(Suggest.SelectedItem().Text, QStringLiteral("Meier"));
    EXPECT_EQ(Suggest.SelectedItem().Data, QVariant(1));
    // Meier leaves the list it was the only one of.
    EXPECT_EQ(Suggest.ListedItems(), QStringList());
    // Five keystrokes, one signal: the unfinished prefixes must not report a change.
    EXPECT_EQ(changed.count(), 1);

    // Typed in the list's spelling, the rest of the list stays open.
    Suggest.AssignItems({QStringLiteral("Meier"), QStringLiteral("Meierhof")});
    Type(QStringLiteral("meier"));
    EXPECT_EQ(Suggest.ItemIndex(), 0);
    EXPECT_EQ(Suggest.ListedItems(), QStringList{QStringLiteral("Meierhof")});
    EXPECT_TRUE(Popup()->isVisible());
    // The data is given again because the list before it was assigned without any, and the next
    // check expects 3.
    Suggest.AssignItems({QStringLiteral("Meier"), QStringLiteral("Meyer"), QStringLiteral("Müller")},
                        {1, 2, 3});

    Type(QStringLiteral("müller"));
    EXPECT_EQ(Edit.text(), QStringLiteral("Müller"));
    EXPECT_EQ(Suggest.SelectedItem().Data, QVariant(3));
    EXPECT_FALSE(Popup()->isVisible());

    // Typing on past a choice resets it.
    TypeOn(QStringLiteral("x"));
    // "Müllerx" matches no entry, so index and selected item must both fall back to empty.
    EXPECT_EQ(Suggest.ItemIndex(), -1);
    EXPECT_EQ(Suggest.SelectedItem().Text, QString());
}

TEST_F(SuggestEditTest, EmptyTextListsAllInFiveRows)
{
    // Nothing has been typed, so every entry matches and all seven are listed, though five rows
    // are shown at a time.
    Suggest.ForceDropDown();
    EXPECT_EQ(Suggest.ListedItems().size(), 7);
    ASSERT_TRUE(Popup()->isVisible());
    EXPECT_EQ(Suggest.Completer()->maxVisibleItems(), 5);
    const int rowHeight = Popup()->sizeHintForRow(0);
    // The popup may be taller than five rows by its frame, but a sixth row must not fit.
    EXPECT_GE(Popup()->height(), 5 * rowHeight);
    EXPECT_LT(Popup()->height(), 6 * rowHeight);

    // The popup is a window of its own and is missing from a grab of the edit, so both are painted
    // one below the other.
    QPixmap shot(Edit.width(), Edit.height() + Popup()->height());
    shot.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, Edit.grab());
        painter.drawPixmap(0, Edit.height(), Popup()->grab());
    }
    QLabel view;
    view.setPixmap(shot);
    view.resize(shot.size());
    ClientShots::Save(view, QStringLiteral("suggest-dropdown"));
}

TEST_F(SuggestEditTest, KeysMoveTheHighlightAndChoose)
{
    QSignalSpy changed(&Suggest, &TSuggestEdit::ItemChanged);
    Type(QStringLiteral("m"));
    ASSERT_TRUE(Popup()->isVisible());
    EXPECT_FALSE(Popup()->currentIndex().isValid());
    QTest::keyClick(Popup(), Qt::Key_Down);
    EXPECT_EQ(Highlighted(), QStringLiteral("Meier"));
    QTest::keyClick(Popup(), Qt::Key_Up);
    EXPECT_EQ(Highlighted(), QStringLiteral("Meier"));
    // From "Meier" the three presses reach "Meyer", then "Müller", and the last one stays there:
    // the highlight does not wrap at either end.
    QTest::keyClick(Popup(), Qt::Key_Down);
    QTest::keyClick(Popup(), Qt::Key_Down);
    QTest::keyClick(Popup(), Qt::Key_Down);
    EXPECT_EQ(Highlighted(), QStringLiteral("Müller"));

    // Escape closes without choosing.
    QTest::keyClick(Popup(), Qt::Key_Escape);
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(Suggest.ItemIndex(), -1);
    // Moving the highlight is not a choice, so it must not signal.
    EXPECT_EQ(changed.count(), 0);

    Type(QStringLiteral("m"));
    QTest::keyClick(Popup(), Qt::Key_Down);
    QTest::keyClick(Popup(), Qt::Key_Down);
    QTest::keyClick(Popup(), Qt::Key_Return);
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(Suggest.ItemIndex(), 1);
    EXPECT_EQ(Edit.text(), QStringLiteral("Meyer"));
    EXPECT_EQ(changed.count(), 1);
    // Choosing does not refill the list.
    EXPECT_EQ(Suggest.ListedItems(),
              (QStringList{QStringLiteral("Meier"), QStringLiteral("Meyer"), QStringLiteral("Müller")}));

    // Escape after a choice keeps it.
    Suggest.ForceDropDown();
    QTest::keyClick(Popup(), Qt::Key_Escape);
    EXPECT_EQ(Suggest.ItemIndex(), 1);
}

TEST_F(SuggestEditTest, AClickOnARowChoosesIt)
{
    QSignalSpy changed(&Suggest, &TSuggestEdit::ItemChanged);
    Type(QStringLiteral("ö"));
    ASSERT_TRUE(Popup()->isVisible());
    const QRect row = Popup()->visualRect(Popup()->model()->index(1, 0));
    QTest::mouseClick(Popup()->viewport(), Qt::LeftButton, {}, row.center());
    // Row 1 of the filtered list is entry 4 of the assigned one; ItemIndex counts in the assigned
    // list.
    EXPECT_EQ(Suggest.ItemIndex(), 4);
    EXPECT_EQ(Edit.text(), QStringLiteral("Öhler"));
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SuggestEditTest, PressEnterAndSettingTheIndex)
{
    QSignalSpy changed(&Suggest, &TSuggestEdit::ItemChanged);
    Type(QStringLiteral("s"));
    Suggest.PressEnter();
    // Without a highlighted row Enter chooses nothing, although "Schulz" is the one match.
    EXPECT_EQ(Suggest.ItemIndex(), -1);
    QTest::keyClick(Popup(), Qt::Key_Down);
    Suggest.PressEnter();
    EXPECT_EQ(Edit.text(), QStringLiteral("Schulz"));
    EXPECT_EQ(changed.count(), 1);

    Suggest.SetItemIndex(6);
    EXPECT_EQ(Edit.text(), QStringLiteral("Zander"));
    Suggest.SetItemIndex(6);
    Suggest.SetItemIndex(7);
    Suggest.SetItemIndex(-2);
    // Of the four calls only the first counts: 6 is already set, 7 is past the last entry and -2
    // is below "no choice".
    EXPECT_EQ(changed.count(), 2);
    Suggest.SetItemIndex(-1);
    // Index -1 drops the choice and signals it, but leaves the text in the edit.
    EXPECT_EQ(Edit.text(), QStringLiteral("Zander"));
    EXPECT_EQ(changed.count(), 3);
}

TEST(EditExSuggestTest, TheEditsSuggestionsWorkOnlyOnceItHasThem)
{
    MyControlsUtils::TEditEx edit;
    edit.resize(220, 26);
    edit.show();
    int tracked = 0;
    edit.OnChangeTracking = [&](MyControlsUtils::TEditEx*) { ++tracked; };
    // Without suggestions the requests do nothing.
    edit.ForceDropDown();
    edit.PressEnter();
    EXPECT_EQ(edit.Suggest(), nullptr);
    EXPECT_TRUE(edit.SelectedItem().Text.isEmpty());

    edit.AssignItems({QStringLiteral("Labor Nord"), QStringLiteral("Labor Süd")}, {11, 12});
    ASSERT_NE(edit.Suggest(), nullptr);
    edit.ForceDropDown();
    EXPECT_EQ(edit.Suggest()->ListedItems(),
              (QStringList{QStringLiteral("Labor Nord"), QStringLiteral("Labor Süd")}));
    // The highlight is set directly on the popup, so that PressEnter has a row to take.
    edit.Suggest()->Completer()->popup()->setCurrentIndex(
        edit.Suggest()->Completer()->popup()->model()->index(1, 0));
    edit.PressEnter();
    EXPECT_EQ(edit.SelectedItem().Text, QStringLiteral("Labor Süd"));
    EXPECT_EQ(edit.SelectedItem().Data.toInt(), 12);
    EXPECT_EQ(edit.text(), QStringLiteral("Labor Süd"));
    EXPECT_EQ(tracked, 0) << "a chosen suggestion is no keystroke of the operator";
}

} // namespace
