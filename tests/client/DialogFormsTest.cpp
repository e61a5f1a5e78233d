// The client's question, message and wait forms, the questions interface
// over them, and the progress manager's bars.
#include "client/model/AccessDataUtils.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/FormQuestions.h"
#include "client/ui/ProgressBarLinkUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ShowMessageFrm.h"
#include "client/ui/ShowWartenFrm.h"
#include "client/ui/YesNoFrm.h"
#include "tests/client/ClientShots.h"
#include "tests/support/WaitSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using TestSupport::WaitUntil;

// One row of the key table: the key event sent to a fresh form and the result it must leave. Key
// and Text are separate because n and N share a key and differ in the text alone.
struct TKeyCase
{
    Qt::Key Key;
    const char* Text;
    int Result; // 0: the form stays open
};

TEST(YesNoFormTest, KeysAnswerAsTheTableSays)
{
    // The letters that answer are the German J and N. Y is in the table to show that the English
    // letter leaves the form open.
    const TKeyCase cases[] = {
        {Qt::Key_Escape, "", TfrmYesNo::No},
        {Qt::Key_N, "n", TfrmYesNo::No},
        {Qt::Key_N, "N", TfrmYesNo::No},
        {Qt::Key_Return, "\r", TfrmYesNo::Yes},
        {Qt::Key_Enter, "\r", TfrmYesNo::Yes},
        {Qt::Key_Space, " ", TfrmYesNo::Yes},
        {Qt::Key_J, "j", TfrmYesNo::Yes},
        {Qt::Key_J, "J", TfrmYesNo::Yes},
        {Qt::Key_X, "x", 0},
        {Qt::Key_Y, "y", 0},
        {Qt::Key_Tab, "\t", 0},
        {Qt::Key_Delete, "", 0},
    };
    for (const TKeyCase& c : cases) {
        TfrmYesNo form(nullptr, QStringLiteral("Patient wirklich löschen?"));
        form.show();
        // The event is built by hand to pair a key with an exact text. sendEvent delivers it
        // before returning, so the result can be read at once, and it goes to the form itself,
        // whichever child has the focus.
        QKeyEvent press(QEvent::KeyPress, c.Key, Qt::NoModifier, QString::fromUtf8(c.Text));
        QApplication::sendEvent(&form, &press);
        EXPECT_EQ(form.result(), c.Result) << c.Text << " " << c.Key;
        // A row with Yes or No must hide the form, a row with 0 must leave it showing: Escape
        // wants isVisible() false, X wants it true. This holds only while neither Yes nor No is 0.
        EXPECT_EQ(form.isVisible(), c.Result == 0) << c.Text << " " << c.Key;
    }
}

TEST(YesNoFormTest, ButtonsAnswerAndShowYesNoReturnsTheAnswer)
{
    TfrmYesNo form(nullptr, QStringLiteral("Frage"), 0xFF1F497D);
    form.show();
    EXPECT_EQ(form.ButtonYes->Caption(), QStringLiteral("Ja"));
    EXPECT_EQ(form.ButtonNo->Caption(), QStringLiteral("Nein"));
    EXPECT_EQ(form.ButtonYes->CurrentFill(), 0xFF1F497Du);
    QTest::mouseClick(form.ButtonNo, Qt::LeftButton);
    EXPECT_EQ(form.result(), TfrmYesNo::No);

    // Through the modal call: the answer comes from a key sent to the open form.
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_J, TfrmYesNo::Yes}, std::pair{Qt::Key_Escape, TfrmYesNo::No}}) {
        // ShowYesNo blocks until the form is answered, so the key has to be queued before the
        // call. The timer fires once an event loop runs, and the wait covers the time until the
        // form is modal. The capture copies key by value.
        QTimer::singleShot(0, [key = key] {
            ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
            QTest::keyClick(QApplication::activeModalWidget(), key);
        });
        EXPECT_EQ(YesNoFrm::ShowYesNo(QStringLiteral("Wirklich?"), 0xFF1F497D, nullptr), expected);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the form is gone after the call";
}

TEST(MessageFormTest, ClosesOnThePressOfEnterOrEscapeNotOnARelease)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        TfrmShowMessage form(nullptr, QStringLiteral("Gespeichert."), FMXDefines::AccentColor);
        form.show();
        // The order matters: the release and the letter are tried while the form must stay open,
        // and the press that closes it comes last.
        QTest::keyRelease(&form, key);
        EXPECT_TRUE(form.isVisible()) << "the release of the previous answer is no answer";
        QTest::keyClick(&form, Qt::Key_A);
        EXPECT_TRUE(form.isVisible());
        // A press without its release, because the form has to close on the press alone.
        QTest::keyPress(&form, key);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), TfrmShowMessage::Ok);
    }
    TfrmShowMessage form(nullptr, QStringLiteral("Ok?"), FMXDefines::AccentColor);
    // Centred in a width of 406: (406 - 120) / 2 = 143, which leaves 143 pixels on either side of
    // the button.
    EXPECT_EQ(form.ButtonOk->geometry(), QRect((406 - 120) / 2, TCardForm::ButtonTop, 120, 26));
}

// A question or message form is as large as its text: the site-password
// question used to hide its actual question below the buttons.
TEST(CardFormTest, TheFormIsAsLargeAsItsText)
{
    struct TCase
    {
        const char* Name;
        QString Text;
    };
    // The last row joins twelve copies of the refusal text with spaces, to force far more lines
    // than one copy needs.
    const TCase cases[] = {
        {"short", QStringLiteral("Patient wirklich löschen?")},
        {"site password", AccessDataUtils::ServicePasswordQuestion},
        {"refused workstation", AccessDataUtils::ServicePasswordRefused},
        {"very long", QStringList(12, AccessDataUtils::ServicePasswordRefused).join(u' ')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmYesNo question(nullptr, c.Text, FMXDefines::AccentColor);
        TfrmShowMessage message(nullptr, c.Text, FMXDefines::AccentColor);
        // The casts give both pointers one type, which the braced list needs for the loop. Neither
        // form has been shown, so the geometry checked here must already be settled by the
        // constructors.
        for (TCardForm* form : {static_cast<TCardForm*>(&question), static_cast<TCardForm*>(&message)}) {
            const QLabel* label = form->Label();
            // heightForWidth() is the height the wrapped text needs at the label's present width.
            // Were it larger than the label, the last lines would be cut off.
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "the whole text shows";
            EXPECT_TRUE(form->Card()->rect().contains(label->geometry()));
            for (const TButtonControl* button : form->Card()->findChildren<TButtonControl*>()) {
                EXPECT_GE(button->y(), label->geometry().bottom()) << "no button on the text";
                EXPECT_TRUE(form->Card()->rect().contains(button->geometry()));
            }
            // The width has an upper limit, so a longer text must make the form taller instead.
            EXPECT_LE(form->width(), TCardForm::MaxFormWidth);
        }
        // The short question has 25 characters and must not change the usual size. The limit of 40
        // keeps longer texts, which may enlarge the form, out of this check.
        if (c.Text.size() < 40) {
            EXPECT_EQ(question.size(), QSize(TCardForm::FormWidth, TCardForm::FormHeight))
                << "the usual size";
        }
    }
    TfrmYesNo site(nullptr, AccessDataUtils::ServicePasswordQuestion, FMXDefines::AccentColor);
    ClientShots::Save(site, QStringLiteral("dialog-yes-no-long"));
    TfrmShowMessage refused(nullptr, AccessDataUtils::ServicePasswordRefused, FMXDefines::AccentColor);
    ClientShots::Save(refused, QStringLiteral("dialog-message-long"));
}

TEST(WaitNoticeTest, ShowShowsHideHidesAndTheToggleAlternates)
{
    QWidget parent;
    ShowWartenFrm::ShowWarten(QStringLiteral("Bitte warten ..."), &parent);
    // Warten() gives the one notice that showing, hiding and toggling share, or null when there is
    // none. The pointer kept here must not be used after HideWarten.
    TfrmShowWarten* first = ShowWartenFrm::Warten();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    ShowWartenFrm::ShowWarten(QStringLiteral("Noch einen Moment ..."), &parent);
    EXPECT_EQ(ShowWartenFrm::Warten(), first) << "a second show keeps the one notice";
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->Text(), QStringLiteral("Noch einen Moment ..."));
    ShowWartenFrm::HideWarten();
    EXPECT_EQ(ShowWartenFrm::Warten(), nullptr);
    // Hiding with no notice left must be harmless, so callers need not check first.
    ShowWartenFrm::HideWarten();

    ShowWartenFrm::ToggleWarten(QStringLiteral("A"), &parent);
    EXPECT_NE(ShowWartenFrm::Warten(), nullptr);
    // The toggle goes by whether a notice exists: the same text as before still hides it instead
    // of showing it again.
    ShowWartenFrm::ToggleWarten(QStringLiteral("A"), &parent);
    EXPECT_EQ(ShowWartenFrm::Warten(), nullptr);
    ShowWartenFrm::ToggleWarten(QStringLiteral("B"), &parent);
    EXPECT_NE(ShowWartenFrm::Warten(), nullptr) << "a third call shows a new notice";

    // The questions interface hides it too.
    TFormQuestions questions;
    // This object did not show the notice that ToggleWarten left open, yet it must hide it: both
    // ways work on the same notice.
    questions.HideWarten();
    EXPECT_EQ(ShowWartenFrm::Warten(), nullptr);
    questions.ShowWarten(&parent, QStringLiteral("C"));
    ASSERT_NE(ShowWartenFrm::Warten(), nullptr);
    EXPECT_EQ(ShowWartenFrm::Warten()->Text(), QStringLiteral("C"));
}

TEST(FormQuestionsTest, QuestionsAndMessagesGoThroughTheCardForms)
{
    TFormQuestions questions;
    // The calls go through the interface type, so the answers are checked against its own Yes and
    // not against the form's constant.
    TModalQuestions& asked = questions;
    // Queued first, since ShowYesNo blocks. The cast makes the wait succeed only for a TfrmYesNo,
    // which proves that the question uses that form.
    QTimer::singleShot(0, [] {
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<TfrmYesNo*>(QApplication::activeModalWidget()); }));
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(asked.ShowYesNo(nullptr, QStringLiteral("Neu starten?")), TModalQuestions::Yes);
    bool answered = false;
    // Capturing by reference works because the modal call keeps this test's locals alive until the
    // form is answered. The flag is set last, so it also shows that the wait did not fail.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(
            WaitUntil([] { return qobject_cast<TfrmShowMessage*>(QApplication::activeModalWidget()); }));
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        answered = true;
    });
    asked.ShowMessageModal(nullptr, QStringLiteral("Fertig."));
    EXPECT_TRUE(answered);
}

// The note that a fetch runs is closed when its end is told: the end's
// message stands alone, not over the note, and the note's call returns.
TEST(FormQuestionsTest, AMessageClosedByTheProgramGoesAtOnce)
{
    TFormQuestions questions;
    TModalQuestions& asked = questions;
    const QString note = QStringLiteral("Abruf läuft");
    const QString end = QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund");
    // Gives the modal message form in front if it has this text, otherwise null. Comparing the
    // text tells the note from the end message, which use the same form type.
    const auto shown = [](const QString& Text) {
        auto* form = qobject_cast<TfrmShowMessage*>(QApplication::activeModalWidget());
        return form && form->Text() == Text ? form : nullptr;
    };
    bool noteHidden = false;
    bool endAnswered = false;
    // Runs inside the note's event loop. It closes the note and opens the end message in a nested
    // loop, where the inner timer answers it. Then the nested call returns, this handler ends, and
    // the note's call returns last.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitUntil([&] { return shown(note) != nullptr; }));
        // Kept in a variable because shown(note) gives null once the note is closed. The note's
        // own call is still waiting beneath this handler when the inner timer reads the pointer.
        TfrmShowMessage* noteForm = shown(note);
        // Must be queued before ShowMessageModal(end), which blocks until this timer presses
        // Return.
        QTimer::singleShot(0, [&, noteForm] {
            ASSERT_TRUE(WaitUntil([&] { return shown(end) != nullptr; }));
            noteHidden = !noteForm->isVisible();
            QTest::keyClick(shown(end), Qt::Key_Return);
            endAnswered = true;
        });
        asked.CloseMessage(QStringLiteral("another text")); // closes nothing
        EXPECT_TRUE(noteForm->isVisible());
        asked.CloseMessage(note);
        asked.ShowMessageModal(nullptr, end);
    });
    // No key is sent to the note, so this call can return only because CloseMessage(note) closed
    // it.
    asked.ShowMessageModal(nullptr, note);
    EXPECT_TRUE(noteHidden);
    EXPECT_TRUE(endAnswered);
}

TEST(DialogShotsTest, EachFormIsRendered)
{
    TfrmYesNo yesNo(nullptr, QStringLiteral("Patient wirklich löschen?"), FMXDefines::AccentColor);
    ClientShots::Save(yesNo, QStringLiteral("dialog-yes-no"));
    TfrmShowMessage message(nullptr,
                            QStringLiteral("Eine neue Version ist verfügbar. Sie wird beim nächsten Start "
                                           "des Programms installiert."),
                            FMXDefines::AccentColor);
    ClientShots::Save(message, QStringLiteral("dialog-message"));
    TfrmShowWarten warten(nullptr, QStringLiteral("Bitte warten ..."));
    ClientShots::Save(warten, QStringLiteral("dialog-wait"));
}

TEST(ProgressBarLinkTest, TheManagerDrivesTheBarAndAnEmptyRangeIsNoBusyIndicator)
{
    QProgressBar bar;
    TProgressManager manager;
    // Nothing attached: nothing happens.
    manager.Run(nullptr, 0, 100, {});
    TProgressBarLinkEx link(&bar);
    manager.AttachBar(&link);

    manager.Run(nullptr, 0, 200, QStringLiteral("Laden"));
    // The bar has no parent, so this asks whether the bar itself is shown; Run has to show it.
    EXPECT_TRUE(bar.isVisibleTo(nullptr));
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 200);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Laden"));
    manager.Change(nullptr, 0, 200, 50, {});
    EXPECT_EQ(bar.value(), 50);
    // QProgressBar ignores a value outside its range, here 250 in 0..200, so the 50 set before
    // remains.
    manager.Change(nullptr, 0, 200, 250, {});
    EXPECT_EQ(bar.value(), 50) << "beyond the range the bar stays as it was";

    struct TEdge
    {
        int Minimum;
        int Maximum;
        int Position;
    };
    // A download of size 0, a maximum below the minimum, either end of a range.
    const TEdge edges[] = {{0, 0, 0}, {10, 5, 10}, {0, 1, 1}, {0, 1000, 0}, {5, 5, 5}, {0, 1000, 1000}};
    for (const TEdge& e : edges) {
        // The bar keeps its range and value from row to row, so a row also checks the change from
        // the one before: after {10, 5, 10} the value 10 must give way to 1 in 0..1.
        manager.Change(nullptr, e.Minimum, e.Maximum, e.Position, {});
        // QProgressBar turns into a busy indicator at 0..0. With the minimum and the value fixed
        // by the next checks, the maximum has to give way: {0, 0, 0} needs one above 0, {10, 5,
        // 10} one above 10.
        EXPECT_NE(bar.minimum(), bar.maximum()) << "no busy indicator for " << e.Minimum << ".." << e.Maximum;
        EXPECT_EQ(bar.minimum(), e.Minimum);
        EXPECT_EQ(bar.value(), e.Position);
    }
    manager.Run(nullptr, 0, 0, QStringLiteral("Download"));
    QImage shot = bar.grab().toImage();
    // The same widget is set to a plain 0..1 at 0 and drawn again, so size and style are equal and
    // a difference can come only from what Run left. The first picture must be taken before this.
    bar.setRange(0, 1);
    bar.setValue(0);
    EXPECT_EQ(shot, bar.grab().toImage()) << "a size-0 download looks like an empty bar";

    manager.Stop(nullptr);
    EXPECT_FALSE(bar.isVisibleTo(nullptr));
    EXPECT_EQ(bar.value(), bar.minimum());
    // link was declared after manager and is destroyed first, so it is detached here to leave the
    // manager no pointer to a destroyed link.
    manager.AttachBar(nullptr);
}

} // namespace
