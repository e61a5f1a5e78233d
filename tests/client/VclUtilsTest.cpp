// Setting control values without signals, free names, tab pages, timers, the
// clipboard and the window size.
#include "client/ui/VclUtils.h"
#include "client/ui/ClipboardUtils.h"
#include "client/ui/ScreenUtils.h"
#include "persistence/UserColumnFieldsUtils.h"
#include "platform/DateFormat.h"
#include "tests/support/ProtocolCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace VclUtils;

namespace {

// A spy is attached to each kind of control before its setter runs, and the spies are counted
// together at the end. The values set here differ from the control's current one, because Qt stays
// silent about an unchanged value and a missing signal would then prove nothing.
TEST(VclUtilsTest, ValuesAreSetWithoutSignals)
{
    QLineEdit edit;
    QSignalSpy editSpy(&edit, &QLineEdit::textChanged);
    // The true argument asks for the text to be selected after it is set, so the selection must
    // cover the whole of "Müller".
    EXPECT_TRUE(SetTextNoEvent(&edit, QStringLiteral("Müller"), true));
    EXPECT_EQ(edit.text(), QStringLiteral("Müller"));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("Müller"));

    QPlainTextEdit memo;
    QSignalSpy memoSpy(&memo, &QPlainTextEdit::textChanged);
    EXPECT_TRUE(SetValueNoEvent(&memo, QStringLiteral("Zeile")));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("Zeile"));

    QSpinBox spin;
    spin.setRange(0, 100);
    QSignalSpy spinSpy(&spin, &QSpinBox::valueChanged);
    // The text wins over the number: "42" is parsed and the 7 in the last argument is ignored.
    EXPECT_TRUE(SetValueNoEvent(&spin, QStringLiteral("42"), 0, 7));
    EXPECT_EQ(spin.value(), 42);
    // With an empty text the setter falls back to the last argument, so the spin box goes from 42
    // to 7.
    EXPECT_TRUE(SetValueNoEvent(&spin, QString(), 0, 7));
    EXPECT_EQ(spin.value(), 7);

    QDateEdit date;
    QTimeEdit time;
    QSignalSpy dateSpy(&date, &QDateEdit::dateChanged);
    // One double carries both day and time. The date edit takes the day from it and the time edit
    // the clock part, so the same value can be handed to both.
    const double value = DateFormat::FromQDateTime(QDateTime(QDate(2024, 5, 17), QTime(14, 30)));
    EXPECT_TRUE(SetValueNoEvent(&date, QString(), value));
    EXPECT_TRUE(SetValueNoEvent(&time, QString(), value));
    EXPECT_EQ(date.date(), QDate(2024, 5, 17));
    EXPECT_EQ(time.time(), QTime(14, 30));

    QComboBox combo;
    combo.addItems({QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("CH")});
    // The spy has to come after addItems: filling an empty combo box makes index 0 current and
    // emits currentIndexChanged, which would spoil the count of zero below.
    QSignalSpy comboSpy(&combo, &QComboBox::currentIndexChanged);
    // A text is looked up among the items; "CH" is the third entry, hence index 2.
    EXPECT_TRUE(SetValueNoEvent(&combo, QStringLiteral("CH")));
    EXPECT_EQ(combo.currentIndex(), 2);
    // Without a text the integer is taken as the index itself, so 1 selects "A".
    EXPECT_TRUE(SetValueNoEvent(&combo, QString(), 0, 1));
    EXPECT_EQ(combo.currentIndex(), 1);

    QListWidget list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b")});
    QSignalSpy listSpy(&list, &QListWidget::currentRowChanged);
    EXPECT_TRUE(SetValueNoEvent(&list, QString(), 0, 1));
    EXPECT_EQ(list.currentRow(), 1);

    QScrollBar bar;
    bar.setRange(0, 50);
    QSignalSpy barSpy(&bar, &QScrollBar::valueChanged);
    EXPECT_TRUE(SetValueNoEvent(&bar, QString(), 0, 30));
    EXPECT_EQ(bar.value(), 30);

    // Counting here, after the last setter, also catches a signal that was merely delayed until a
    // later call within this test.
    for (QSignalSpy* spy : {&editSpy, &memoSpy, &spinSpy, &dateSpy, &comboSpy, &listSpy, &barSpy})
        EXPECT_EQ(spy->count(), 0);
    // The signals work again afterwards.
    edit.setText(QStringLiteral("x"));
    // The count goes from 0 to 1, which shows that the setter lifted its signal block and did not
    // leave the edit mute.
    EXPECT_EQ(editSpy.count(), 1);
}

// A check box is not among the controls the setter handles. The call must then return false, leave
// the control as it was and write one error that names the Qt class, so that the caller's mistake
// can be found.
TEST(VclUtilsTest, UnknownControlIsReportedInTheProtocol)
{
    QCheckBox box;
    TProtocolCapture capture;
    EXPECT_FALSE(SetValueNoEvent(&box, QStringLiteral("1"), 0, 1));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(capture.Texts(ptError), QStringList{QStringLiteral("SVNE ist unbekannt! QCheckBox")});
    // The refusing path must not leave signals blocked either, or the box would stay silent for
    // the rest of its life.
    EXPECT_FALSE(box.signalsBlocked());
}

// Texts are read and written in German notation: a comma before the decimals, a point between
// thousands.
TEST(VclUtilsTest, NumericTexts)
{
    QLineEdit edit;
    // The third argument decides what an empty input becomes: true keeps the edit empty, false
    // writes "0".
    SetNumericText(&edit, QString(), true);
    EXPECT_EQ(edit.text(), QString());
    SetNumericText(&edit, QString(), false);
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    // The currency prefix and the thousands point are dropped and the number is written anew
    // without trailing zeros, so "EUR 1.234,50" becomes "1234,5".
    SetNumericText(&edit, QStringLiteral("EUR 1.234,50"), false);
    EXPECT_EQ(edit.text(), QStringLiteral("1234,5"));
    // The fourth argument fixes the number of decimals: with 2, "12,5" is padded to "12,50".
    SetNumericText(&edit, QStringLiteral("12,5"), false, 2);
    EXPECT_EQ(edit.text(), QStringLiteral("12,50"));
    // The same flag makes a numeric zero show as an empty edit.
    SetNumericValue(&edit, 0, true);
    EXPECT_EQ(edit.text(), QString());
    SetNumericValue(&edit, 2.25, false);
    EXPECT_EQ(edit.text(), QStringLiteral("2,25"));
}

TEST(VclUtilsTest, NamesPagesListsAndTimers)
{
    QWidget form;
    // Without a form there are no names to collide with, so counting ends at the first number.
    EXPECT_EQ(MakeNewComponentIncName(nullptr, QStringLiteral("Edit")), QStringLiteral("Edit1"));
    (new QLineEdit(&form))->setObjectName(QStringLiteral("Edit1"));
    (new QLineEdit(&form))->setObjectName(QStringLiteral("edit2"));
    // Names are compared without regard to case: "edit2" blocks Edit2 just as "Edit1" blocks
    // Edit1, which leaves Edit3.
    EXPECT_EQ(MakeNewComponentIncName(&form, QStringLiteral("Edit")), QStringLiteral("Edit3"));
    QString error;
    // The check follows the same case rule, so "EDIT1" clashes with "Edit1". The reason comes back
    // through the pointer, which may be left out, as the next check does.
    EXPECT_FALSE(IsNewComponentNameOk(&form, QStringLiteral("EDIT1"), &error));
    EXPECT_EQ(error, QStringLiteral("Dieser Name ist bereits vergeben!"));
    EXPECT_TRUE(IsNewComponentNameOk(&form, QStringLiteral("Edit3")));
    // The two line edits are counted, the form itself is not.
    EXPECT_EQ(ObjectCount(&form), 2);

    QTabWidget tabs;
    for (int i = 0; i < 3; ++i)
        tabs.addTab(new QWidget, QString::number(i));
    SetPageControlActivePageIndex(&tabs, 2);
    EXPECT_EQ(tabs.currentIndex(), 2);
    // Three pages have the indexes 0 to 2. An index of 7 goes to the first page and does not leave
    // page 2 active.
    SetPageControlActivePageIndex(&tabs, 7);
    EXPECT_EQ(tabs.currentIndex(), 0);

    QStringList list{QStringLiteral("a"), QStringLiteral("b")};
    // An item is replaced only where the index exists. Index 2 equals the size of the list and
    // does not append, and -1 is ignored, so "d" never arrives.
    ChangeListItem(list, 1, QStringLiteral("c"));
    ChangeListItem(list, 2, QStringLiteral("d"));
    ChangeListItem(list, -1, QStringLiteral("d"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    auto* timer = new QTimer(&form);
    // The timer has to be running first, otherwise the check for an inactive timer would pass
    // without the call doing anything.
    timer->start(60000);
    DisableAllTimer(&form);
    EXPECT_FALSE(timer->isActive());
}

TEST(VclUtilsTest, ClipboardHoldsTextAndFiles)
{
    ClipboardUtils::SetClipboardText(QStringLiteral("Befund Müller"));
    EXPECT_EQ(ClipboardUtils::ClipboardText(), QStringLiteral("Befund Müller"));
    // Plain text on the clipboard must not be mistaken for a list of files.
    EXPECT_TRUE(ClipboardUtils::GetFiles().isEmpty());

    // Both "\r\n" and "\n" separate paths and empty lines are dropped, while a blank inside a path
    // stays part of it.
    ClipboardUtils::SetFiles(QStringLiteral("/tmp/a b.pdf\r\n/tmp/ü.ldt\n\n"));
    EXPECT_EQ(ClipboardUtils::GetFiles(),
              (QStringList{QStringLiteral("/tmp/a b.pdf"), QStringLiteral("/tmp/ü.ldt")}));
    // The paths are offered as text too, joined by a single "\n" with none at the end.
    EXPECT_EQ(ClipboardUtils::ClipboardText(), QStringLiteral("/tmp/a b.pdf\n/tmp/ü.ldt"));
}

TEST(VclUtilsTest, FormSizeIgnoresFormerLimits)
{
    QWidget form;
    // A fixed size sets minimum and maximum alike to 200 x 100, so a plain resize would be
    // clamped; SetFormSize has to get past these limits to reach 640 x 480.
    form.setFixedSize(200, 100);
    ScreenUtils::SetFormSize(&form, 640, 480);
    EXPECT_EQ(form.size(), QSize(640, 480));
}

} // namespace

namespace {

// Gives each test a fresh, active window with four line edits one below the other, of which
// Edits[2] is disabled. The tests address the edits by index, so their number, order and position
// are part of what the tests rely on.
class FocusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.setGeometry(50, 50, 300, 200);
        for (int i = 0; i < 4; ++i) {
            // The form owns the edits and deletes them. Qt's tab order follows the order of
            // creation, so it runs from 0 to 3.
            auto* edit = new QLineEdit(&Form);
            edit->setObjectName(QStringLiteral("Edit%1").arg(i));
            edit->setGeometry(10, 10 + 30 * i, 120, 24);
            Edits << edit;
        }
        Edits[2]->setEnabled(false);
        Form.show();
        Form.activateWindow();
        // QApplication::focusWidget reports a control only while its window is active; without
        // this wait the focus checks would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }

    QWidget Form;
    // Not owning: the pointers are valid as long as Form lives.
    QList<QLineEdit*> Edits;
};

TEST_F(FocusTest, NextFocusControlFollowsTheTabOrderPastDisabledControls)
{
    struct TCase
    {
        int From;
        bool Previous;
        int To;
    };
    // Going on from 1 skips 2 and reaches 3, and going back from 3 skips 2 again and reaches 1.
    // Both ends wrap: 3 leads on to 0, and 0 leads back to 3.
    const TCase cases[] = {
        {0, false, 1}, {1, false, 3}, // the disabled edit is passed
        {3, false, 0},                // round to the first
        {0, true, 3},  {3, true, 1},
    };
    for (const TCase& c : cases) {
        // Setting the start anew makes each row independent of where the one before ended.
        Edits[c.From]->setFocus();
        EXPECT_TRUE(NextFocusControl(&Form, c.Previous));
        EXPECT_EQ(QApplication::focusWidget(), Edits[c.To]) << c.From << (c.Previous ? " back" : " on");
    }
    // With no control to move to, or no form at all, the call reports false.
    QWidget empty;
    EXPECT_FALSE(NextFocusControl(&empty));
    EXPECT_FALSE(NextFocusControl(nullptr));
}

TEST_F(FocusTest, ReFocusLetsTheEditFinishAndGivesTheFocusBack)
{
    QSignalSpy finished(Edits[1], &QLineEdit::editingFinished);
    Edits[1]->setFocus();
    // Typing alone does not emit editingFinished; the edit has to lose the focus or receive Enter.
    // That is why ReFocus must take the focus away for a moment.
    QTest::keyClicks(Edits[1], QStringLiteral("Mueller"));
    ReFocus(&Form);
    EXPECT_EQ(finished.size(), 1) << "the edit finished its input";
    EXPECT_EQ(QApplication::focusWidget(), Edits[1]);
    // SetUp made four edits, so a fifth would be one that ReFocus added to the form and left
    // behind.
    EXPECT_EQ(Form.findChildren<QLineEdit*>().size(), 4) << "the helper edit is gone";

    QTest::keyClicks(Edits[1], QStringLiteral("-Kiel"));
    // This variant ends the input in the same way, hence the second signal, but does not return
    // the focus.
    ReFocusEx(&Form);
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "no control keeps the focus";

    // A control that can no longer take the focus does not get it back.
    Edits[0]->setFocus();
    // The policy changes after the edit has got the focus, so ReFocus begins with a focused
    // control that it must not choose again afterwards.
    Edits[0]->setFocusPolicy(Qt::NoFocus);
    ReFocus(&Form);
    EXPECT_NE(QApplication::focusWidget(), Edits[0]);
    ReFocus(nullptr);
}

TEST_F(FocusTest, TheWindowAndControlUnderAPoint)
{
    QWidget* form = nullptr;
    QWidget* control = nullptr;
    // The point is given in screen coordinates, hence mapToGlobal; (5, 5) lies well inside the 120
    // x 24 edit.
    ASSERT_TRUE(GetVclFormAndControlOfPoint(form, control, Edits[3]->mapToGlobal(QPoint(5, 5))));
    EXPECT_EQ(form, &Form);
    EXPECT_EQ(control, Edits[3]);
    // The edits end at x = 130, so (250, 150) is inside the 300 x 200 window but on none of them.
    ASSERT_TRUE(GetVclFormAndControlOfPoint(form, control, Form.mapToGlobal(QPoint(250, 150))));
    EXPECT_EQ(form, &Form);
    EXPECT_EQ(control, nullptr) << "the window's own background";
    // Both pointers are reset on failure. form still held the window from the call before, so a
    // stale result would show here.
    EXPECT_FALSE(GetVclFormAndControlOfPoint(form, control, Form.mapToGlobal(QPoint(-40, -40))));
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(control, nullptr);
}

// A record is a text divided by "|": the text to show, a detail, further parts and a last part
// that is "1" for a record that may not be chosen.
TEST(VclUtilsTest, LookupEditsTakeOnlyRecordsThatMayBeChosen)
{
    QLineEdit edit;
    QSignalSpy changed(&edit, &QLineEdit::textChanged);
    TLookupEdit lookup;
    lookup.Edit = &edit;
    lookup.Items = {QStringLiteral("Müller|Praxis Nord|x|y|z|0"), QStringLiteral("Labor Süd||x|y|z|0"),
                    QStringLiteral("Alt|gesperrt|x|y|z|1"), QStringLiteral("kurz|0")};
    struct TCase
    {
        // Index, NoText and FirstPartOnly are the input of a row; ItemIndex and Text are the state
        // expected after it.
        int Index;
        bool NoText;
        bool FirstPartOnly;
        int ItemIndex;
        const char* Text;
    };
    // The rows share one lookup and one edit, so their order matters. Row {2} expects index 1 and
    // "Labor Süd" because the row before left them so, and later rows likewise still see that
    // text.
    const TCase cases[] = {
        {0, false, false, 0, "Müller|Praxis Nord"}, {0, false, true, 0, "Müller"},
        {1, false, false, 1, "Labor Süd"},   // no detail: the text alone
        {2, false, false, 1, "Labor Süd"},   // may not be chosen: nothing changes
        {3, false, false, 1, "Labor Süd"},   // not a whole record
        {0, true, false, 0, "Labor Süd"},    // no text: only the index
        {-1, false, false, -1, "Labor Süd"}, // outside: only stored
        {4, false, false, 4, "Labor Süd"},
    };
    for (const TCase& c : cases) {
        lookup.NoText = c.NoText;
        lookup.FirstPartOnly = c.FirstPartOnly;
        SetLookupItemIndex(lookup, c.Index);
        EXPECT_EQ(lookup.ItemIndex, c.ItemIndex) << c.Index;
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.Text)) << c.Index;
    }
    // The text did change several times, so a count of zero means that the signals were held back
    // while it was set.
    EXPECT_EQ(changed.size(), 0) << "choosing reports no change";
}

} // namespace

namespace {

TEST(VclUtilsTest, CreateObjectNameCountsPastTakenNames)
{
    QWidget form;
    EXPECT_EQ(CreateObjectName(nullptr, QStringLiteral("Label")), QStringLiteral("Label1"));
    for (const char* name : {"Label1", "Label2", "Label4"})
        (new QLabel(&form))->setObjectName(QString::fromLatin1(name));
    // The first gap is taken, not the number after the highest: 1, 2 and 4 are in use, so the
    // result is Label3.
    EXPECT_EQ(CreateObjectName(&form, QStringLiteral("Label")), QStringLiteral("Label3"));
}

// Writes a small form to text, builds a second one from that text and compares the two. The chosen
// values are awkward on purpose: quotes, line breaks, an umlaut, a negative number and a child
// that is not a widget.
TEST(VclUtilsTest, AComponentTreeGoesToTextAndBack)
{
    QWidget form;
    form.setObjectName(QStringLiteral("frmTest"));
    form.setToolTip(QStringLiteral("Ein 'Formular'\r\nzweite Zeile"));
    form.setEnabled(false);
    auto* edit = new QLineEdit(&form);
    edit->setObjectName(QStringLiteral("edtName"));
    edit->setText(QStringLiteral("Müller"));
    edit->setMaxLength(20);
    auto* spin = new QSpinBox(&form);
    spin->setObjectName(QStringLiteral("spnZahl"));
    spin->setRange(-5, 500);
    // A new spin box ranges from 0 to 99 and would clamp -3 to 0, so the value survives the
    // reading only if the minimum of -5 is in force when it is set.
    spin->setValue(-3);
    auto* check = new QCheckBox(&form);
    check->setObjectName(QStringLiteral("chkAktiv"));
    check->setChecked(true);
    auto* timer = new QTimer(&form);
    timer->setObjectName(QStringLiteral("tmrTakt"));
    timer->setInterval(1500);
    (new QLineEdit(&form))->setText(QStringLiteral("ohne Namen")); // not a component of its own

    const QString text = ComponentToString(&form);
    EXPECT_TRUE(text.startsWith(QStringLiteral("object frmTest: QWidget\n"))) << text.toStdString();
    // Inside a literal a quote is doubled. Control characters end the literal and follow as their
    // codes, so "\r\n" becomes #13#10 before the next literal opens.
    EXPECT_TRUE(text.contains(QStringLiteral("  toolTip = 'Ein ''Formular'''#13#10'zweite Zeile'\n")))
        << text.toStdString();
    // Each level is indented by two more blanks: two for the form's own properties, four for those
    // of its children.
    EXPECT_TRUE(text.contains(QStringLiteral("    maxLength = 20\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ohne Namen")));
    EXPECT_FALSE(text.contains(QStringLiteral("readOnly"))) << "values as a new one has them are left out";
    EXPECT_TRUE(text.endsWith(QStringLiteral("end\n")));

    TProtocolCapture protocol;
    // The caller owns the root that comes back; its children are deleted with it through Qt's
    // parent relation.
    const std::unique_ptr<QObject> read = StringToComponent(text);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(protocol.Entries().empty());
    auto* readForm = qobject_cast<QWidget*>(read.get());
    ASSERT_NE(readForm, nullptr);
    // The root must have no parent, or a second owner could delete it besides the unique_ptr.
    EXPECT_EQ(readForm->parent(), nullptr);
    EXPECT_EQ(readForm->objectName(), QStringLiteral("frmTest"));
    EXPECT_EQ(readForm->toolTip(), form.toolTip());
    EXPECT_FALSE(readForm->isEnabled());
    auto* readEdit = readForm->findChild<QLineEdit*>(QStringLiteral("edtName"));
    ASSERT_NE(readEdit, nullptr);
    EXPECT_EQ(readEdit->parentWidget(), readForm);
    EXPECT_EQ(readEdit->text(), QStringLiteral("Müller"));
    EXPECT_EQ(readEdit->maxLength(), 20);
    auto* readSpin = readForm->findChild<QSpinBox*>(QStringLiteral("spnZahl"));
    ASSERT_NE(readSpin, nullptr);
    EXPECT_EQ(readSpin->minimum(), -5);
    EXPECT_EQ(readSpin->value(), -3);
    EXPECT_TRUE(readForm->findChild<QCheckBox*>(QStringLiteral("chkAktiv"))->isChecked());
    EXPECT_EQ(readForm->findChild<QTimer*>(QStringLiteral("tmrTakt"))->interval(), 1500);
    // Writing the copy again must give the identical text, which also covers written properties
    // that are not compared one by one above.
    EXPECT_EQ(ComponentToString(read.get()), text);
    EXPECT_EQ(ComponentToString(nullptr), QString());
}

TEST(VclUtilsTest, AComponentKeepsItsGeometryAndAlignment)
{
    QWidget form;
    form.setObjectName(QStringLiteral("frmTest"));
    form.setGeometry(10, 20, 300, 200);
    auto* label = new QLabel(QStringLiteral("Name"), &form);
    label->setObjectName(QStringLiteral("lblName"));
    label->setGeometry(30, 40, 120, 24);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumSize(50, 10);

    const QString text = ComponentToString(&form);
    // The order is x, y, width, height, relative to the parent.
    EXPECT_TRUE(text.contains(QStringLiteral("    geometry = (30, 40, 120, 24)\n"))) << text.toStdString();
    // Flags are written as their sum: AlignRight is 2 and AlignVCenter is 128, which makes 130.
    EXPECT_TRUE(text.contains(QStringLiteral("    alignment = 130\n"))) << text.toStdString();
    const std::unique_ptr<QObject> read = StringToComponent(text);
    ASSERT_NE(read, nullptr);
    auto* readForm = qobject_cast<QWidget*>(read.get());
    ASSERT_NE(readForm, nullptr);
    EXPECT_EQ(readForm->geometry(), QRect(10, 20, 300, 200));
    auto* readLabel = readForm->findChild<QLabel*>(QStringLiteral("lblName"));
    ASSERT_NE(readLabel, nullptr);
    EXPECT_EQ(readLabel->geometry(), QRect(30, 40, 120, 24));
    EXPECT_EQ(readLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(readLabel->minimumSize(), QSize(50, 10));
    EXPECT_EQ(ComponentToString(read.get()), text);
}

// Each row breaks the text in one way. The reader must then return null, not a half-built tree,
// and log the reason with the line it stopped at, counted from 1.
TEST(VclUtilsTest, AComponentTextThatCannotBeReadGivesNothing)
{
    const struct
    {
        const char* Text;
        // A fragment that the logged message must contain. Where it is just "Zeile 2: ", the place
        // is checked and the wording left open.
        const char* Reason;
    } cases[] = {
        {"object x: QFancyWidget\nend\n", "Zeile 1: unbekannte Klasse QFancyWidget"},
        {"object x: QLineEdit\n  gibtsNicht = 1\nend\n", "Zeile 2: unbekannte Eigenschaft gibtsNicht"},
        {"object x: QLineEdit\n  text = 'offen\nend\n", "Zeile 2: "},
        {"object x: QLineEdit\n  maxLength = viel\nend\n", "Zeile 2: "},
        {"object x: QLabel\n  alignment = 1048576\nend\n", "Zeile 2: Wert nicht gesetzt"},
        {"object x: QLabel\n  alignment = rechts\nend\n", "Zeile 2: Wert nicht gesetzt"},
        {"object x: QLabel\n  geometry = (1, 2, 3)\nend\n", "Zeile 2: Wert nicht gesetzt"},
        {"object x: QLabel\n  geometry = 1, 2, 3, 4\nend\n", "Zeile 2: Wert nicht gesetzt"},
        {"object x: QWidget\n  object y: QLabel\n  end\n", "unvollständig"},
        {"text = 'a'\n", "Zeile 1: "},
        {"", "unvollständig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // A new capture for each row keeps the errors of earlier rows out of the check.
        TProtocolCapture protocol;
        EXPECT_EQ(StringToComponent(QString::fromLatin1(c.Text)), nullptr);
        // Several errors may be logged for one text; the last one carries the reader's own
        // summary.
        const QStringList errors = protocol.Texts(ptError);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().startsWith(QStringLiteral("VclUtils.StringToComponent... ")));
        EXPECT_TRUE(errors.last().contains(QString::fromUtf8(c.Reason))) << errors.last().toStdString();
    }
}

TEST(VclUtilsTest, TheClientOriginOfAControlInItsWindowAndARichEditsText)
{
    QWidget window;
    auto* panel = new QWidget(&window);
    panel->move(30, 40);
    auto* edit = new QLineEdit(panel);
    edit->move(5, 7);
    // The position is counted from the window's corner, not the screen's: the offsets of edit and
    // panel add up to 30 + 5 and 40 + 7.
    EXPECT_EQ(GetScreenClient(edit), QPoint(35, 47));
    EXPECT_EQ(GetScreenClient(&window), QPoint(0, 0));
    EXPECT_EQ(GetScreenClient(nullptr), QPoint());

    EXPECT_EQ(CopyRichEditTextToString(nullptr), QString());
    QTextEdit rich;
    rich.setHtml(QStringLiteral("<p>Befund <b>fertig</b></p>"));
    const QString text = CopyRichEditTextToString(&rich);
    QTextEdit back;
    // The text goes through a second edit because Qt writes a whole HTML document around it;
    // comparing what is shown avoids depending on that markup.
    back.setHtml(text);
    EXPECT_EQ(back.toPlainText(), QStringLiteral("Befund fertig"));
    EXPECT_TRUE(text.contains(QStringLiteral("font-weight")) || text.contains(QStringLiteral("<b>")))
        << "the rich form, not the plain text";
}

// The handlers of a form's user-field controls.
TEST(VclUtilsTest, UserFieldControlsTakeTheFocusAndSwallowEnter)
{
    TCustomUserColumnFields fields;
    fields.Add()->SetName(QStringLiteral("Konto"));
    fields.GetItem(0)->SetCellHelpComponent(chcKonten);
    fields.Add()->SetName(QStringLiteral("Text"));

    QWidget form;
    auto* konto = new QLineEdit(&form);
    // The Tag property ties a control to its field by index: 0 is the account field, 1 the plain
    // one.
    konto->setProperty("Tag", 0);
    auto* plain = new QLineEdit(&form);
    plain->setProperty("Tag", 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    TCustomUserColumnFields::OnUserFieldsOnMouseDown(plain);
    EXPECT_TRUE(plain->hasFocus());
    TCustomUserColumnFields::OnUserFieldsOnMouseDown(nullptr);

    const struct
    {
        QLineEdit* Edit;
        int Key;
        // The handler takes the key by reference, and 0 afterwards means that it was swallowed.
        int KeyAfter;
        const char* TextAfter;
    } cases[] = {
        {konto, Qt::Key_Return, 0, ""}, // an account field is emptied
        {konto, Qt::Key_Enter, 0, ""},
        {plain, Qt::Key_Return, 0, "1234"}, // another field keeps its text
        {konto, Qt::Key_A, Qt::Key_A, "1234"},
    };
    for (const auto& c : cases) {
        // The text is filled in again for each row, since an earlier row may have emptied the same
        // edit.
        c.Edit->setText(QStringLiteral("1234"));
        int key = c.Key;
        fields.OnUserFieldsOnKeyDown(c.Edit, key);
        EXPECT_EQ(key, c.KeyAfter);
        EXPECT_EQ(c.Edit->text(), QString::fromLatin1(c.TextAfter));
    }
    int key = Qt::Key_Return;
    fields.OnUserFieldsOnKeyDown(&form, key);
    EXPECT_EQ(key, 0) << "not an edit: only the key goes";
}

} // namespace
