// The password dialog, the dialog manager's questions, the hint box and the
// card forms' place on the screen.
#include "client/ui/ActionUtils.h"
#include "client/ui/ButtonsEx.h"
#include "client/ui/DialogUtils.h"
#include "client/ui/HintControlUtils.h"
#include "client/ui/PasswordFrm.h"
#include "client/ui/ProgressBarLinkUtils.h"
#include "client/ui/YesNoFrm.h"
#include "tests/client/ClientShots.h"
#include "tests/support/WaitSupport.h"

#include <QApplication>
#include <QCursor>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TestSupport::WaitUntil;

// Answers every dialog of the dialog manager with Answer, then clears it.
class DialogManagerTest : public ::testing::Test
{
protected:
    // The handler takes the place of running the dialog: it gets the dialog, lets Answer act on it
    // and returns, so no test has to wait on a modal loop. Without an Answer the dialog is counted
    // and left untouched.
    void SetUp() override
    {
        DialogUtils::SetExecDialog([this](QDialog* Dialog) {
            ++Shown;
            if (Answer)
                Answer(Dialog);
        });
    }
    // The handler captures this fixture, which is destroyed after the test. Left in place, it
    // would refer to a dead object when a later test opens a dialog.
    void TearDown() override { DialogUtils::SetExecDialog({}); }

    // Stays set until it is replaced, so one Answer may serve several calls in a row. What it
    // captures by reference must live through the last of them.
    std::function<void(QDialog*)> Answer;
    int Shown = 0;
};

// One row of the password table: the mode, the stored password, what is typed into the two edits,
// and whether that may be taken. Second is typed in the other modes too, where its edit is hidden.
struct TPasswordCase
{
    const char* Name;
    TPasswordMode Mode;
    const char* Exist;
    const char* First;
    const char* Second;
    bool CanTake;
};

TEST(PasswordFormTest, WhenAPasswordMayBeTaken)
{
    // A new password needs two equal entries of at least eight characters, or two empty ones:
    // geheim has six and fails although both agree. Exist wants the stored password exactly, upper
    // and lower case included. Try looks at the length alone: seven fail, eight pass.
    const TPasswordCase cases[] = {
        {"NewTooShort", TPasswordMode::New, "", "geheim", "geheim", false},
        {"NewEmptyTwice", TPasswordMode::New, "", "", "", true},
        {"NewEightEqual", TPasswordMode::New, "", "geheim12", "geheim12", true},
        {"NewEightDiffering", TPasswordMode::New, "", "geheim12", "geheim13", false},
        {"ExistEqual", TPasswordMode::Exist, "Alt-Passwort", "Alt-Passwort", "", true},
        {"ExistCaseDiffers", TPasswordMode::Exist, "Alt-Passwort", "alt-passwort", "", false},
        {"TrySeven", TPasswordMode::Try, "", "1234567", "", false},
        {"TryEight", TPasswordMode::Try, "", "12345678", "", true},
    };
    for (const TPasswordCase& c : cases) {
        TfrmPassword form;
        // The mode and the stored password are set before show(), the typed texts after it, as in
        // real use.
        form.PasswordMode = c.Mode;
        form.ExistPassword = QString::fromUtf8(c.Exist);
        form.show();
        form.Edit1()->setText(QString::fromUtf8(c.First));
        form.Edit2()->setText(QString::fromUtf8(c.Second));
        EXPECT_EQ(form.CanTake(), c.CanTake) << c.Name;
        EXPECT_EQ(form.TakeAction()->isEnabled(), c.CanTake) << c.Name;
        // ReturnPassword follows the first edit even when the password may not be taken, as with
        // geheim. A caller must therefore look at the dialog's result before using it.
        EXPECT_EQ(form.ReturnPassword, QString::fromUtf8(c.First)) << c.Name;
        EXPECT_EQ(form.Edit2()->isVisible(), c.Mode == TPasswordMode::New) << c.Name;
        // The second edit appears for a new password only, and the form is 58 pixels taller for
        // it: 235 against 177.
        EXPECT_EQ(form.height(), c.Mode == TPasswordMode::New ? 235 : 177) << c.Name;
        // Enter takes what may be taken and nothing else.
        QTest::keyClick(form.Edit1(), Qt::Key_Return);
        // Comparing with Accepted covers both outcomes: a row that may not be taken passes when
        // Enter leaves the form open.
        EXPECT_EQ(form.result() == QDialog::Accepted, c.CanTake) << c.Name;
    }
}

TEST(PasswordFormTest, Screen)
{
    TfrmPassword form;
    form.Description = QStringLiteral("Neues Passwort für den Zugang:");
    form.show();
    ClientShots::Save(form, QStringLiteral("dialog-password"));
}

TEST_F(DialogManagerTest, PasswordsComeBackOnlyWhenTaken)
{
    // An empty password is checked without any dialog.
    EXPECT_TRUE(DialogUtils::CheckPasswort(nullptr, {}, QStringLiteral("Zugang")));
    // Answer is still empty here, so an unexpected dialog would be counted but not answered.
    EXPECT_EQ(Shown, 0);

    // Serves the three calls below. Both edits are filled so that the same answer fits a new
    // password, which needs the repetition, and the other modes, which read the first edit.
    Answer = [](QDialog* Dialog) {
        auto* form = qobject_cast<TfrmPassword*>(Dialog);
        ASSERT_NE(form, nullptr);
        form->show();
        EXPECT_EQ(form->Label1()->text(), QStringLiteral("Zugang"));
        form->Edit1()->setText(QStringLiteral("neues-passwort"));
        form->Edit2()->setText(QStringLiteral("neues-passwort"));
        form->TakeAction()->trigger();
    };
    // A marker value: it shows whether GetPasswort wrote to the variable.
    QString password = QStringLiteral("unverändert");
    EXPECT_TRUE(DialogUtils::GetPasswort(nullptr, {}, password, QStringLiteral("Zugang")));
    EXPECT_EQ(password, QStringLiteral("neues-passwort"));
    EXPECT_TRUE(DialogUtils::TryPasswort(nullptr, password, QStringLiteral("Zugang")));
    // The answer still types neues-passwort, which differs from the stored anderes, so triggering
    // the take action must not accept the form.
    EXPECT_FALSE(DialogUtils::CheckPasswort(nullptr, QStringLiteral("anderes"), QStringLiteral("Zugang")))
        << "a wrong password cannot be taken";

    Answer = [](QDialog* Dialog) {
        auto* form = qobject_cast<TfrmPassword*>(Dialog);
        form->show();
        EXPECT_EQ(form->Edit1()->text(), QStringLiteral("bisher12")) << "the new password starts as the old";
        QTest::keyClick(form->Edit1(), Qt::Key_Escape);
    };
    // Set back to the marker, because the variable still holds neues-passwort from the call above.
    // After Escape it must be unchanged.
    password = QStringLiteral("unverändert");
    EXPECT_FALSE(
        DialogUtils::GetPasswort(nullptr, QStringLiteral("bisher12"), password, QStringLiteral("Zugang")));
    EXPECT_EQ(password, QStringLiteral("unverändert"));
}

TEST_F(DialogManagerTest, QuestionsAnswerWithTheButtonsResults)
{
    struct TCase
    {
        QMessageBox::StandardButton Click;
        int Expected;
    };
    for (const TCase& c : {TCase{QMessageBox::Yes, mrYes}, TCase{QMessageBox::No, mrNo}}) {
        // c is captured by reference, so this Answer is good only within its own pass of the loop;
        // the next assignment replaces it.
        Answer = [&](QDialog* Dialog) { static_cast<QMessageBox*>(Dialog)->button(c.Click)->click(); };
        EXPECT_EQ(DialogUtils::JaNeinBox(nullptr, QStringLiteral("Löschen?")), c.Expected);
    }
    // Escape, or closing the box, is no.
    Answer = [](QDialog* Dialog) {
        Dialog->show();
        QTest::keyClick(Dialog, Qt::Key_Escape);
    };
    EXPECT_EQ(DialogUtils::JaNeinBox(nullptr, QStringLiteral("Löschen?")), mrNo);
    Answer = [](QDialog* Dialog) { Dialog->close(); };
    EXPECT_EQ(DialogUtils::JaNeinBox(nullptr, QStringLiteral("Löschen?")), mrNo);
    // Answer still just closes the dialog. The result of closing depends on the question: no for a
    // yes/no box, cancel for saving changes, abort for the box with four choices.
    EXPECT_EQ(DialogUtils::AenderungenSpeichernDialog(nullptr), mrCancel);
    EXPECT_EQ(DialogUtils::JaNeinAlleAbbrechenBox(nullptr, QStringLiteral("Überschreiben?")), mrAbort);

    // Sets an Answer that clicks the button with this caption. The & that marks a shortcut letter
    // is removed from a copy of the caption, so the button keeps its own. Text is captured by
    // value because the dialog opens after clickText has returned.
    auto clickText = [this](const QString& Text) {
        Answer = [Text](QDialog* Dialog) {
            for (QPushButton* b : Dialog->findChildren<QPushButton*>())
                if (b->text().remove(QLatin1Char('&')) == Text)
                    return b->click();
            // Reached when no button has the caption; without it a missing button would show up
            // only as a wrong result.
            ADD_FAILURE() << Text.toStdString();
        };
    };
    clickText(QStringLiteral("Alle"));
    EXPECT_EQ(DialogUtils::JaNeinAlleAbbrechenBox(nullptr, QStringLiteral("Überschreiben?")), mrAll);
    clickText(QStringLiteral("Abbrechen"));
    // Clicking Abbrechen gives the same mrAbort as closing the box, so callers treat the two
    // alike.
    EXPECT_EQ(DialogUtils::JaNeinAlleAbbrechenBox(nullptr, QStringLiteral("Überschreiben?")), mrAbort);

    QString text = QStringLiteral("alt");
    Answer = [](QDialog* Dialog) {
        auto* input = static_cast<QInputDialog*>(Dialog);
        EXPECT_EQ(input->textValue(), QStringLiteral("alt"));
        input->setTextValue(QStringLiteral("neu"));
        input->accept();
    };
    EXPECT_TRUE(
        DialogUtils::InputQueryBox(nullptr, QStringLiteral("Name"), QStringLiteral("Neuer Name:"), text));
    EXPECT_EQ(text, QStringLiteral("neu"));
    Answer = [](QDialog* Dialog) { Dialog->reject(); };
    EXPECT_FALSE(
        DialogUtils::InputQueryBox(nullptr, QStringLiteral("Name"), QStringLiteral("Neuer Name:"), text));
    // The value is still neu from the accepted call before: rejecting must leave the caller's text
    // alone.
    EXPECT_EQ(text, QStringLiteral("neu"));

    QString warned;
    // The text is read while the box is open, since the handler is where the test gets hold of the
    // box.
    Answer = [&](QDialog* Dialog) { warned = static_cast<QMessageBox*>(Dialog)->text(); };
    DialogUtils::ShowWarning(nullptr, QStringLiteral("Achtung"));
    EXPECT_EQ(warned, QStringLiteral("Achtung"));
}

TEST(InputFormTest, ArrowKeysMoveTheCaretOrChangeTheSelectionByOne)
{
    // The positions refer to Befund, whose six letters allow carets from 0 to 6. With Shift the
    // start stays and the length changes by one: {3, 2} and Right gives 3 selected letters, while
    // {4, 2} already ends at 6 and stays.
    const struct
    {
        int Start;  // the caret, or where the selection starts
        int Length; // selected characters
        int Key;
        Qt::KeyboardModifiers Modifiers;
        // False means the key was not taken and the edit is as before, as with Control or Up. A
        // key that has no room to move, such as Left at 0, still counts as handled.
        bool Handled;
        int WantStart;
        int WantLength;
    } cases[] = {
        {3, 0, Qt::Key_Left, Qt::NoModifier, true, 2, 0},
        {3, 0, Qt::Key_Right, Qt::NoModifier, true, 4, 0},
        {3, 2, Qt::Key_Right, Qt::NoModifier, true, 4, 0}, // a selection goes, the caret moves from its start
        {3, 0, Qt::Key_Right, Qt::ShiftModifier, true, 3, 1},
        {3, 2, Qt::Key_Right, Qt::ShiftModifier, true, 3, 3},
        {3, 2, Qt::Key_Left, Qt::ShiftModifier, true, 3, 1},
        {3, 1, Qt::Key_Left, Qt::ShiftModifier, true, 3, 0},
        {3, 0, Qt::Key_Left, Qt::ShiftModifier, true, 3, 0}, // never less than nothing
        {0, 0, Qt::Key_Left, Qt::NoModifier, true, 0, 0},    // the text's ends hold
        {6, 0, Qt::Key_Right, Qt::NoModifier, true, 6, 0},
        {4, 2, Qt::Key_Right, Qt::ShiftModifier, true, 4, 2},
        {3, 0, Qt::Key_Left, Qt::ControlModifier, false, 3, 0},
        {3, 0, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, false, 3, 0},
        {3, 0, Qt::Key_Up, Qt::NoModifier, false, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.Start << "+" << c.Length << " key " << c.Key << " mods " << int(c.Modifiers));
        QLineEdit edit(QStringLiteral("Befund"));
        if (c.Length > 0)
            edit.setSelection(c.Start, c.Length);
        else
            edit.setCursorPosition(c.Start);
        EXPECT_EQ(DialogUtils::HandleArrowKey(&edit, c.Key, c.Modifiers), c.Handled);
        // The caret cannot stand for the start of a selection: setSelection(3, 2) puts it at 5.
        // Without a selection, selectionStart() is -1, so the caret is read instead.
        const int start = edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
        EXPECT_EQ(start, c.WantStart);
        EXPECT_EQ(int(edit.selectedText().size()), c.WantLength);
    }
    EXPECT_FALSE(DialogUtils::HandleArrowKey(nullptr, Qt::Key_Left, Qt::NoModifier));
}

TEST(HintControlTest, TheHintShowsAfterTheLastPopupAtTheMouseAndAClickHidesIt)
{
    QWidget form;
    form.resize(400, 300);
    form.show();
    THintControl hint(&form, true, QStringLiteral("Verdana"), 0xFF808080, 14);
    hint.XOffset = -4;
    hint.YOffset = 20;
    hint.SetText(QStringLiteral("Patient wird gespeichert"));
    EXPECT_FALSE(hint.Visible());
    QCursor::setPos(form.mapToGlobal(QPoint(100, 150)));
    hint.Popup();
    // A second call while the first is still waiting. No events have run since, so the hint cannot
    // be visible yet.
    hint.Popup();
    EXPECT_FALSE(hint.Visible()) << "not before the delay";
    ASSERT_TRUE(WaitUntil([&] { return hint.Visible(); }));
    // The mouse position is read back instead of reusing (100, 150), so the check holds wherever
    // the platform really put the cursor.
    const QPoint cursor = form.mapFromGlobal(QCursor::pos());
    // The offsets are subtracted: with -4 and 20 the hint lies 4 pixels right of the mouse and 20
    // above it, at (104, 130) for a mouse at (100, 150).
    EXPECT_EQ(hint.Rectangle()->pos(), cursor - QPoint(-4, 20));
    EXPECT_GT(hint.Rectangle()->width(), hint.Label()->width());
    QTest::mouseClick(hint.Label(), Qt::LeftButton);
    EXPECT_FALSE(hint.Visible());

    // Hiding drops a pending hint.
    hint.Popup();
    hint.SetVisible(false);
    // Twice the delay gives a hint that was not dropped ample time to appear; a shorter wait would
    // prove nothing.
    TestSupport::ProcessEventsFor(2 * THintControl::DelayMs);
    EXPECT_FALSE(hint.Visible());

    // Passing false leaves out the rectangle, so Rectangle() is null and the label has to show the
    // hint alone.
    THintControl bare(&form, false, {}, 0xFF000000, 12);
    EXPECT_EQ(bare.Rectangle(), nullptr);
    bare.Popup();
    ASSERT_TRUE(WaitUntil([&] { return bare.Visible(); }));
    EXPECT_TRUE(bare.Label()->wordWrap());
}

TEST(StatusBarProgressTest, ABarTakesItsPanelsPlaceHidden)
{
    QStatusBar status;
    auto* first = new QLabel(QStringLiteral("Verbunden"));
    auto* last = new QLabel(QStringLiteral("Bereit"));
    status.addWidget(first);
    status.addWidget(last);
    // Declared after the status bar on purpose of lifetime: it becomes a child of status and must
    // be destroyed first. In the other order status would delete an object that lives on the
    // stack.
    QProgressBar bar;
    TProgressBarLinkEx link(&bar);
    ASSERT_TRUE(link.PlaceInStatusBar(&status, 1));
    EXPECT_EQ(bar.parent(), &status);
    EXPECT_FALSE(bar.isVisibleTo(&status));
    status.resize(400, 24);
    status.show();
    link.SetVisible(true);
    // Lets the status bar lay out its children, so that the x positions compared below are the
    // final ones.
    QApplication::processEvents();
    EXPECT_LT(first->x(), bar.x());
    EXPECT_LT(bar.x(), last->x());
    EXPECT_FALSE(link.PlaceInStatusBar(nullptr, 0));
}

TEST(CardFormTest, AQuestionShowsInTheMiddleOfTheScreenWhateverItsParent)
{
    // A small parent in the corner makes the difference plain: a form centred on it would have its
    // middle near (25, 25).
    QWidget corner;
    corner.setGeometry(0, 0, 50, 50);
    corner.show();
    TfrmYesNo form(&corner, QStringLiteral("Neu starten?"));
    form.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Dividing by 10 compares in steps of ten pixels, so a small shift from rounding or the window
    // frame passes: 952 and 955 both give 95.
    EXPECT_EQ(form.frameGeometry().center().x() / 10, screen.center().x() / 10);
    EXPECT_EQ(form.frameGeometry().center().y() / 10, screen.center().y() / 10);
}

} // namespace
