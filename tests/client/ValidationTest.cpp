// The input rules as plain functions, as validators, and the marks of an
// invalid field.
#include "client/ui/MyControlsUtils.h"
#include "client/ui/ValidationUtils.h"
#include "tests/client/ClientShots.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ValidationUtils;

namespace {

// A table of texts with expected verdicts runs through one loop, while rules with other
// signatures, such as those for dates, user names and folders, are called directly. The form tests
// then put rules or marks on real line edits and look the marks up again with FindErrorShape.
// Small lambdas bring the rule functions to one signature, so that a table row can hold any of
// them. The tests share only these constants and build their own widgets, so they need no order
// among themselves. Fields that are to be marked need an object name, because the names of the
// marks are built from it.
struct TRuleCase
{
    // Only labels a failing row; which rule runs is decided by Check alone, so the two have to be
    // paired by hand.
    const char* Rule;
    std::function<bool(const QString&, bool)> Check;
    QString Text;
    // Passed on as the second argument of Check. It can reach further than the empty text: Plz
    // then takes two blanks, and Port takes "0".
    bool CanEmpty;
    bool Valid;
};

const auto Plz = [](const QString& T, bool E) { return IsValidPlz(T, E); };
const auto IK = [](const QString& T, bool E) { return IsValidIK(T, E); };
const auto BSNR = [](const QString& T, bool E) { return IsValidBSNR(T, E); };
const auto VKNR = [](const QString& T, bool E) { return IsValidVKNR(T, E); };
const auto Port = [](const QString& T, bool E) { return IsValidPort(T, E); };
const auto EMail = [](const QString& T, bool E) { return IsValidEMail(T, E); };
const auto Guid = [](const QString& T, bool E) { return IsValidGUID(T, E); };
const auto Brelmox = [](const QString& T, bool E) { return IsValidBrelmoxID(T, E); };
const auto Telefon = [](const QString& T, bool E) { return IsValidTelefon(T, E); };
const auto Geschlecht = [](const QString& T, bool E) { return IsValidGeschlecht(T, E); };
const auto Land = [](const QString& T, bool E) { return IsValidLand(T, E); };
const auto Ip = [](const QString& T, bool E) { return IsValidIPAddress(T, E); };
const auto Oid = [](const QString& T, bool E) { return IsValidObjectID(T, E); };
// The rows cover both a forbidden sign and the length: "abc" passes, "ab|c" fails on the bar, and
// "ab" fails although it holds no forbidden sign.
const auto Normal = [](const QString& T, bool E) {
    return IsValidNormalText(T, E, QStringLiteral("|;"), -1);
};
// Both bounds belong to the range: "1" and "10" pass, "0" and "11" fail.
const auto Numeric = [](const QString& T, bool E) { return IsValidNumeric(T, 1, 10, E); };
// Two zero bounds mean no limit rather than a range holding only zero, which is why "-99999,5" has
// to pass.
const auto AnyNumber = [](const QString& T, bool E) { return IsValidNumeric(T, 0, 0, E); };
const auto Currency = [](const QString& T, bool E) { return IsValidCurrency(T, 0, 100, E); };
// The shortest length comes after the empty flag: "geheim" with six letters just passes, "kurz"
// with four does not.
const auto Password = [](const QString& T, bool E) { return IsValidPassword(T, E, 6); };

// Rows are filled by position: label, check, text, CanEmpty, expected verdict. The texts sit close
// to the borders of each rule; IK, for one, takes 7, 9 and 10 digits but neither 8 nor 11, and
// Port ends between 65535 and 65536. QString reads the literals as UTF-8, so umlauts and the euro
// sign depend on the encoding of this source.
const TRuleCase RuleCases[] = {
    {"Plz", Plz, "12345", false, true},
    {"Plz", Plz, " 12345 ", false, false},
    {"Plz", Plz, "1234", false, false},
    {"Plz", Plz, "123456", false, false},
    {"Plz", Plz, "1234a", false, false},
    {"Plz", Plz, "", false, false},
    {"Plz", Plz, "  ", true, true},
    {"IK", IK, "1234567", false, true},
    {"IK", IK, "12345678", false, false},
    {"IK", IK, "123456789", false, true},
    {"IK", IK, "1234567890", false, true},
    {"IK", IK, "12345678901", false, false},
    {"IK", IK, "123456x89", false, false},
    {"BSNR", BSNR, "123456789", false, true},
    {"BSNR", BSNR, "12345678", false, false},
    {"BSNR", BSNR, "1234567890", false, false},
    {"BSNR", BSNR, "12345 789", false, false},
    {"BSNR", BSNR, "", true, true},
    {"VKNR", VKNR, "12345", false, true},
    {"VKNR", VKNR, "1234", false, false},
    {"VKNR", VKNR, "-1234", false, false},
    {"Port", Port, "80", false, true},
    {"Port", Port, "8443", false, true},
    {"Port", Port, "65535", false, true},
    {"Port", Port, "65536", false, false},
    {"Port", Port, "0", false, false},
    {"Port", Port, "0", true, true},
    {"Port", Port, "", true, true},
    {"Port", Port, "", false, false},
    {"Port", Port, " 80", false, false},
    {"Port", Port, "8o", false, false},
    {"EMail", EMail, "anna.berg@labor-nord.de", false, true},
    {"EMail", EMail, "a_b+c@mail.example.com", false, true},
    {"EMail", EMail, "x@y.de", false, true},
    {"EMail", EMail, "anna.berg@labor", false, false},
    {"EMail", EMail, "anna@-labor.de", false, false},
    {"EMail", EMail, ".anna@labor.de", false, false},
    {"EMail", EMail, "anna..berg@labor.de", false, false},
    {"EMail", EMail, "anna.@labor.de", false, false},
    {"EMail", EMail, "@labor.de", false, false},
    {"EMail", EMail, "anna berg@labor.de", false, false},
    {"EMail", EMail, "", true, true},
    {"GUID", Guid, QString(32, QLatin1Char('A')), false, true},
    {"GUID", Guid, QString(31, QLatin1Char('A')), false, false},
    {"BrelmoxID", Brelmox, "ABC123456", false, true},
    {"BrelmoxID", Brelmox, "ABC12345", false, false},
    {"Telefon", Telefon, "040 123", false, true},
    {"Telefon", Telefon, "12345", false, false},
    {"Geschlecht", Geschlecht, "f", false, true},
    {"Geschlecht", Geschlecht, " W ", false, true},
    {"Geschlecht", Geschlecht, "männlich", false, true},
    {"Geschlecht", Geschlecht, "x", false, false},
    {"Land", Land, "D", false, true},
    {"Land", Land, "", false, false},
    {"IPAddress", Ip, "192.168.1.20", false, true},
    {"IPAddress", Ip, "192.168.1.256", false, false},
    {"IPAddress", Ip, "192.168.1", false, false},
    {"IPAddress", Ip, "192.168.1.2.3", false, false},
    {"IPAddress", Ip, "", false, false},
    {"IPAddress", Ip, "", true, true},
    {"ObjectID", Oid, "1.2.3.4.5.6", false, true},
    {"ObjectID", Oid, "1.2.3.4.5", false, false},
    {"NormalEdit", Normal, "abc", false, true},
    {"NormalEdit", Normal, "ab", false, false},
    {"NormalEdit", Normal, "ab|c", false, false},
    {"Numeric", Numeric, "1", false, true},
    {"Numeric", Numeric, "10", false, true},
    {"Numeric", Numeric, "0", false, false},
    {"Numeric", Numeric, "11", false, false},
    {"Numeric", Numeric, "5a", false, false},
    {"Numeric", AnyNumber, "-99999,5", false, true},
    {"Numeric", AnyNumber, "", false, false},
    {"Currency", Currency, "12,50 €", false, true},
    {"Currency", Currency, "120,00", false, false},
    {"Currency", Currency, "abc", false, false},
    {"Password", Password, "geheim", false, true},
    {"Password", Password, "kurz", false, false},
};

TEST(ValidationTest, RulesTellValidFromInvalidInputs)
{
    // EXPECT lets the loop go on after a failure, so one run lists every broken row; the streamed
    // text tells which row it was.
    for (const TRuleCase& c : RuleCases)
        EXPECT_EQ(c.Check(c.Text, c.CanEmpty), c.Valid)
            << c.Rule << " \"" << c.Text.toStdString() << "\" CanEmpty " << c.CanEmpty;
}

TEST(ValidationTest, UserNameIsFreeOnlyForItsOwnUser)
{
    // Names and indexes alternate: alpha belongs to user 1, beta to user 2. The lookup ignores
    // case, so "ALPHA" is free for user 1 and taken for user 2.
    const QString list = QStringLiteral("alpha,1,beta,2");
    EXPECT_TRUE(IsValidUserName(QStringLiteral("ALPHA"), 1, list, false));
    EXPECT_FALSE(IsValidUserName(QStringLiteral("ALPHA"), 2, list, false));
    EXPECT_TRUE(IsValidUserName(QStringLiteral("gamma"), 2, list, false));
    // The list is empty here, so the refusal comes from the text itself and not from a clash with
    // another user.
    EXPECT_FALSE(IsValidUserName(QStringLiteral("ab"), 2, QString(), false));
    EXPECT_TRUE(IsValidUserName(QString(), 2, list, true));
    // A damaged index neither throws nor frees the name.
    EXPECT_FALSE(IsValidUserName(QStringLiteral("alpha"), 1, QStringLiteral("alpha,eins"), false));
    // "eins" is no number and beta has no index after it, yet a name that is absent from the list
    // still passes.
    EXPECT_TRUE(IsValidUserName(QStringLiteral("delta"), 1, QStringLiteral("alpha,eins,beta"), false));
}

// The parsed day comes back through the pointer, so the tests look at both the verdict and the
// date.
TEST(ValidationTest, DatesAndQuartersLieWithinTheirBounds)
{
    const QDate min(2024, 1, 1), max(2024, 12, 31);
    QDate date;
    EXPECT_TRUE(IsValidDate(QStringLiteral("15.03.2024"), min, max, &date, false));
    EXPECT_EQ(date, QDate(2024, 3, 15));
    EXPECT_FALSE(IsValidDate(QStringLiteral("15.03.2025"), min, max, &date, false));
    // A refused text also resets the result; 15 March 2024 from the call before must not survive
    // in it.
    EXPECT_FALSE(date.isValid());
    // A day the calendar lacks is refused, not rolled over into March.
    EXPECT_FALSE(IsValidDate(QStringLiteral("31.02.2024"), min, max, &date, false));
    EXPECT_FALSE(IsValidDate(QStringLiteral("morgen"), min, max, &date, false));
    EXPECT_TRUE(IsValidDate(QString(), min, max, &date, true));

    EXPECT_TRUE(IsValidQuarter(QStringLiteral("3/2024"), min, max, &date, false));
    // A quarter yields its first day: quarter 3 starts in month 3 * 3 - 2 = 7, hence 1 July.
    EXPECT_EQ(date, QDate(2024, 7, 1));
    // The year may also come first. This quarter starts on 1 January 2024, exactly on the lower
    // bound, which still counts as inside.
    EXPECT_TRUE(IsValidQuarter(QStringLiteral("2024/1"), min, max, &date, false));
    // Starts on 1 January 2025, one day past the upper bound.
    EXPECT_FALSE(IsValidQuarter(QStringLiteral("1/2025"), min, max, &date, false));
    EXPECT_FALSE(IsValidQuarter(QStringLiteral("4/2023"), min, max, &date, false));
    // Unreadable quarters are invalid, whatever the lower bound.
    for (const char* text : {"5/2024", "Q3 2024", "x", "3-24"})
        EXPECT_FALSE(IsValidQuarter(QString::fromLatin1(text), QDate(1899, 12, 30), max, &date, false))
            << text;
}

TEST(ValidationTest, PickedDatesAndPortValues)
{
    const QDate min(2024, 1, 1), max(2024, 12, 31);
    // Both ends belong to the range; a null date lies in none.
    EXPECT_TRUE(IsValidDateInRange(min, min, max));
    EXPECT_TRUE(IsValidDateInRange(max, min, max));
    EXPECT_FALSE(IsValidDateInRange(QDate(2025, 1, 1), min, max));
    EXPECT_FALSE(IsValidDateInRange(QDate(), min, max));
    EXPECT_TRUE(IsValidPortValue(8443, false));
    EXPECT_FALSE(IsValidPortValue(0, false));
    // Zero plays the part of the empty input for a numeric port, as "0" does in the table.
    EXPECT_TRUE(IsValidPortValue(0, true));
}

TEST(ValidationTest, AnAddressIsShownInPlainDecimal)
{
    QWidget form;
    auto* edit = new QLineEdit(&form);
    // Without a name the field could not be marked, and the lookup at the end would find nothing.
    edit->setObjectName(QStringLiteral("edtIP"));
    edit->setText(QStringLiteral("010.001.1.20"));
    EXPECT_TRUE(CheckIPAddress(edit, false));
    // An accepted address is written back to the field without leading zeros; "010" is read as
    // decimal 10, not as octal 8.
    EXPECT_EQ(edit->text(), QStringLiteral("10.1.1.20"));
    edit->setText(QStringLiteral("10.1.1"));
    EXPECT_FALSE(CheckIPAddress(edit, false));
    // A refused address stays as typed, so the operator can correct it, and the field gets its
    // mark.
    EXPECT_EQ(edit->text(), QStringLiteral("10.1.1"));
    EXPECT_NE(FindErrorShape(edit, false), nullptr);
}

// The last flag asks whether the path has to exist. Without it only the form of the path counts,
// so the missing folder passes while the one with "*" still fails.
TEST(ValidationTest, FoldersAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(IsValidFolder(dir.path(), false, true));
    EXPECT_FALSE(IsValidFolder(dir.path() + QStringLiteral("/fehlt"), false, true));
    EXPECT_TRUE(IsValidFolder(dir.path() + QStringLiteral("/fehlt"), false, false));
    EXPECT_FALSE(IsValidFolder(dir.path() + QStringLiteral("/a*b"), false, false));
    // The path exists but is a folder, which does not count as a file.
    EXPECT_FALSE(IsValidFile(dir.path(), false, true));
    EXPECT_TRUE(IsValidFile(QStringLiteral("irgendwas"), false, false));
}

TEST(ValidationTest, GeschlechtTexts)
{
    // The second argument picks the short form. An unknown code gives a text in both forms instead
    // of failing.
    EXPECT_EQ(GeschlechtToString(5, false), QStringLiteral("Definition unbekannt!"));
    EXPECT_EQ(GeschlechtToString(5, true), QStringLiteral("?"));
    EXPECT_EQ(GeschlechtToString(2, false), QStringLiteral("weiblich"));
    EXPECT_EQ(StringToGeschlecht(QStringLiteral("F")), GeschlechtWeiblich);
    EXPECT_EQ(StringToGeschlecht(QStringLiteral("Männlich")), GeschlechtMaennlich);
    EXPECT_EQ(StringToGeschlecht(QStringLiteral("x")), GeschlechtError);
}

TEST(ValidationTest, ValidatorGivesIntermediateForBrokenRule)
{
    // A broken rule must give Intermediate, not Invalid: QLineEdit refuses keystrokes that lead to
    // Invalid, so the "1" that begins "12345" could never be typed.
    TRuleValidator validator([](const QString& T) { return IsValidPlz(T, false); });
    QString text = QStringLiteral("1234");
    // validate takes text and position by non-const reference, so both have to be variables.
    int pos = 0;
    EXPECT_EQ(validator.validate(text, pos), QValidator::Intermediate);
    text = QStringLiteral("12345");
    EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable);
}

TEST(ValidationTest, MarksFollowTheRuleAndStaySingle)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(QStringLiteral("PLZ")));
    auto* plz = new QLineEdit;
    plz->setObjectName(QStringLiteral("edtPlz"));
    layout->addWidget(plz);
    layout->addWidget(new QLabel(QStringLiteral("BSNR")));
    auto* bsnr = new QLineEdit;
    bsnr->setObjectName(QStringLiteral("edtBsnr"));
    layout->addWidget(bsnr);
    auto* unnamed = new QLineEdit;
    layout->addWidget(unnamed);
    form.resize(260, 190);
    // The layout gives the fields their final places once the form is shown, and the geometry
    // checks below rely on them.
    form.show();

    // The rules are attached before the texts are set; from then on setText alone brings or
    // removes the marks, with no separate check call.
    AttachRule(plz, [](const QString& T) { return IsValidPlz(T, false); });
    AttachRule(bsnr, [](const QString& T) { return IsValidBSNR(T, false); });
    plz->setText(QStringLiteral("1234"));
    bsnr->setText(QStringLiteral("123456789"));
    EXPECT_FALSE(plz->hasAcceptableInput());
    EXPECT_TRUE(bsnr->hasAcceptableInput());
    // ASSERT, because the frame is dereferenced below. The second argument of FindErrorShape
    // chooses between the frame (false) and the dot (true).
    ASSERT_NE(FindErrorShape(plz, false), nullptr);
    EXPECT_NE(FindErrorShape(plz, true), nullptr);
    EXPECT_EQ(FindErrorShape(bsnr, false), nullptr);
    // The frame reaches two pixels past the field on each side: a field at x 20 and 220 wide gets
    // a frame at x 18 and 224 wide.
    EXPECT_EQ(FindErrorShape(plz, false)->geometry(), plz->geometry().adjusted(-2, -2, 2, 2));

    // Twice leaves one frame and one dot.
    CreateErrorBox(plz, QStringLiteral("Fünf Ziffern"));
    // The rule has already marked this field, so the explicit call meets existing marks. They are
    // found by the field's object name plus a suffix.
    EXPECT_EQ(form.findChildren<QWidget*>(QStringLiteral("edtPlz_ErrorBox")).size(), 1);
    EXPECT_EQ(form.findChildren<QWidget*>(QStringLiteral("edtPlz_ErrorBoxCircle")).size(), 1);
    EXPECT_EQ(FindErrorShape(plz, true)->toolTip(), QStringLiteral("Fünf Ziffern"));
    // The frame lets clicks through to the field it surrounds.
    const QPoint inside = plz->geometry().center();
    // The frame also covers this point, so childAt would return it if it took part in mouse
    // handling.
    EXPECT_EQ(form.childAt(inside), plz);

    // With no object name there is nothing to name the marks after; the call reports false and
    // leaves the field unmarked.
    EXPECT_FALSE(CreateErrorBox(unnamed, QString()));
    EXPECT_EQ(FindErrorShape(unnamed, false), nullptr);
    // Has to come before the valid text is set, while the marks are still there to be seen.
    ClientShots::Save(form, QStringLiteral("validation-marks"));

    plz->setText(QStringLiteral("12345"));
    EXPECT_EQ(FindErrorShape(plz, false), nullptr);
    EXPECT_EQ(FindErrorShape(plz, true), nullptr);

    // The text of this field is valid, so the mark is set by hand; the cleanup has to remove it
    // without any change of text.
    CreateErrorBox(bsnr, QString());
    DeleteAllErrorControls(&form);
    EXPECT_EQ(FindErrorShape(bsnr, false), nullptr);
}

// A field with a rule reports what the operator typed when they leave it,
// valid or not; an invalid text is reported marked, never dropped.
TEST(ValidationTest, AFieldWithARuleReportsEveryTextTheOperatorLeavesIt)
{
    struct TCase
    {
        const char* Typed;
        bool ByEnter;
        bool Marked;
    };
    // Valid and invalid texts are each left both by Enter and by moving the focus; the empty text
    // is only left by moving on.
    const TCase cases[] = {
        {"1234", false, true},  {"12345", false, false}, {"1234", true, true},
        {"12345", true, false}, {"", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Typed) + (c.ByEnter ? " + Enter" : " + leaving"));
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* plz = new MyControlsUtils::TEditEx;
        plz->setObjectName(QStringLiteral("edtPlz"));
        // Set before OnChange is assigned, so it is not reported, and different from every typed
        // text, so each case is a real change.
        plz->setText(QStringLiteral("99999"));
        layout->addWidget(plz);
        auto* next = new QLineEdit;
        layout->addWidget(next);
        QStringList reported;
        plz->OnChange = [&](MyControlsUtils::TEditEx* Edit) { reported << Edit->text(); };
        AttachRule(plz, [](const QString& T) { return IsValidPlz(T, false); });
        form.show();
        form.activateWindow();
        // A widget has keyboard focus only in an active window; without this wait the focus steps
        // below would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        plz->setFocus();
        // With everything selected, the first key replaces "99999" instead of adding to it.
        plz->selectAll();
        // Typing an empty string would send no key and leave "99999" in place, so the empty case
        // deletes the selection instead.
        if (*c.Typed)
            QTest::keyClicks(plz, QString::fromUtf8(c.Typed));
        else
            QTest::keyClick(plz, Qt::Key_Delete);
        if (c.ByEnter)
            QTest::keyClick(plz, Qt::Key_Return);
        next->setFocus();
        ASSERT_TRUE(next->hasFocus());
        // QLineEdit holds back editingFinished while its validator refuses the text, so "1234"
        // must get reported without it. After Enter the focus still moves on, which must not
        // report the same text a second time.
        EXPECT_EQ(reported, QStringList{QString::fromUtf8(c.Typed)}) << "once, the text as typed";
        EXPECT_EQ(FindErrorShape(plz, false) != nullptr, c.Marked);
        EXPECT_EQ(FindErrorShape(plz, true) != nullptr, c.Marked);
        // Passing through without typing reports nothing more.
        plz->setFocus();
        next->setFocus();
        EXPECT_EQ(reported.size(), 1);
    }
}

TEST(ValidationTest, FirstInvalidControlIsShownOnItsPage)
{
    QTabWidget tabs;
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs.addTab(first, QStringLiteral("Eins"));
    tabs.addTab(second, QStringLiteral("Zwei"));
    // Sits on the second page, while the tab widget starts on the first, so the index can only
    // become 1 if the page is switched.
    auto* edit = new QLineEdit(second);
    edit->setObjectName(QStringLiteral("edtVknr"));
    tabs.show();
    tabs.activateWindow();
    // The mark is set directly, without a rule; it alone makes the field count as invalid for the
    // search that follows.
    CreateErrorBox(edit, QString());
    FocusedFirstInvalideControl(&tabs);
    EXPECT_EQ(tabs.currentIndex(), 1);
}

} // namespace
