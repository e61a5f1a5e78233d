/*
 * Checks PropManager, which reads and writes the Qt properties of an object by name. TDemoControl
 * offers properties of different kinds, and the fixture builds a new one for each test, along with
 * a font and a protocol capture. The tests go from text output through typed getters to the
 * setters. SetProperty refuses sets and objects by returning false without a report, while a bad
 * value for a kind it does write also leaves one error entry.
 */
#include "core/PropMannagerUtils.h"

#include "core/ProtocolUtils.h"
#include "tests/support/ProtocolCapture.h"

#include <gtest/gtest.h>

#include <QObject>

using PropMannagerUtils::PropManager;

namespace {

// A control as the form manager meets one: a font object, numbers, a flag, an
// enumeration, a set, texts, and one property that is not stored.
class TDemoFont : public QObject
{
    Q_OBJECT
};

// Most properties are bound straight to a field, so a test can write through the property and
// check the field itself. Anchors goes through a getter and a setter instead. Q_OBJECT inside a
// .cpp file needs the moc include at the end of that file.
class TDemoControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int FontSize MEMBER FFontSize)
    Q_PROPERTY(short Tag MEMBER FTag)
    Q_PROPERTY(bool Visible MEMBER FVisible)
    Q_PROPERTY(double Opacity MEMBER FOpacity)
    Q_PROPERTY(QString Caption MEMBER FCaption)
    Q_PROPERTY(QByteArray Hint MEMBER FHint)
    Q_PROPERTY(QChar Accelerator MEMBER FAccelerator)
    Q_PROPERTY(TAlign Align MEMBER FAlign)
    Q_PROPERTY(TAnchors Anchors READ Anchors WRITE SetAnchors)
    Q_PROPERTY(TDemoFont* Font MEMBER FFont)
    Q_PROPERTY(qint64 Big MEMBER FBig)
    Q_PROPERTY(int ComputedWidth MEMBER FComputedWidth STORED false)

public:
    // The values count from 0, so alBottom appears as 2 in the tests and 7 matches no entry.
    enum TAlign { alNone, alTop, alBottom };
    // Registers the names and values with the meta-object system, which makes them available at
    // run time.
    Q_ENUM(TAlign)
    enum TAnchor { akLeft = 1, akTop = 2, akRight = 4 };
    // The flags are single bits: akLeft and akRight together make 1 + 4 = 5.
    Q_DECLARE_FLAGS(TAnchors, TAnchor)
    Q_FLAG(TAnchors)

    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value) { FAnchors = Value; }

    // Tests compare against these start values to prove that a refused write changed nothing, so a
    // new default here needs matching expectations below.
    int FFontSize = 9;
    short FTag = 0;
    bool FVisible = true;
    double FOpacity = 2.5;
    QString FCaption = QStringLiteral("Übersicht");
    // The bytes FC and DF stand for ü and ß, so the text read back must be Grüß.
    QByteArray FHint = "Gr\xfc\xdf"; // Windows-1252
    QChar FAccelerator = u'Ü';
    TAlign FAlign = alBottom;
    TAnchors FAnchors = TAnchors(akLeft | akRight);
    // Not owned by the control; the fixture points it at its own font.
    TDemoFont* FFont = nullptr;
    qint64 FBig = 7;
    int FComputedWidth = 120;
};

class PublishedPropTest : public ::testing::Test
{
protected:
    // Declared before the control that points to it, so it is destroyed after the control.
    TDemoFont font;
    TDemoControl control;
    TProtocolCapture protocol;

    void SetUp() override { control.FFont = &font; }
};

TEST_F(PublishedPropTest, GetPropertyWritesEachKindAsText)
{
    // A flag is written as 0 or 1, an enumeration and a set as their number, and an object as its
    // address in decimal. A property that cannot be read gives an empty text, just like a missing
    // one, so the caller cannot tell the two apart.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"FontSize", QStringLiteral("9")},
        {"Visible", QStringLiteral("1")},
        {"Opacity", QStringLiteral("2,5")}, // German decimal comma
        {"Caption", QStringLiteral("Übersicht")},
        {"Hint", QStringLiteral("Grüß")},
        {"Accelerator", QStringLiteral("Ü")},
        {"Align", QStringLiteral("2")},
        {"Anchors", QStringLiteral("5")},
        {"Font", QString::number(quintptr(&font))},
        {"Big", QString()},        // 64-bit numbers are not among the kinds
        {"ComputedWidth", QString()}, // not stored
        {"Missing", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropManager->GetProperty(&control, QString::fromLatin1(c.name)), c.text) << c.name;
}

TEST_F(PublishedPropTest, TypedGettersAnswerOnlyTheirKinds)
{
    // Names are matched without regard to case.
    EXPECT_EQ(PropManager->GetPropertyInt(&control, QStringLiteral("FONTSIZE")), 9);
    EXPECT_EQ(PropManager->GetPropertyInt(&control, QStringLiteral("align")), 2);
    // A property of the wrong kind gives 0, which looks the same as a stored 0.
    EXPECT_EQ(PropManager->GetPropertyInt(&control, QStringLiteral("Caption")), 0);
    // Anchors holds 5, yet the answer is 0: a set has a text form in GetProperty but does not
    // count as an integer here.
    EXPECT_EQ(PropManager->GetPropertyInt(&control, QStringLiteral("Anchors")), 0);
    EXPECT_TRUE(PropManager->GetPropertyBool(&control, QStringLiteral("visible")));
    // An enumeration counts as true when it is not zero, here 2. A plain integer is refused, so
    // FontSize gives false although it holds 9.
    EXPECT_TRUE(PropManager->GetPropertyBool(&control, QStringLiteral("Align")));
    EXPECT_FALSE(PropManager->GetPropertyBool(&control, QStringLiteral("FontSize")));
    EXPECT_EQ(PropManager->GetPropertyStr(&control, QStringLiteral("caption")), QStringLiteral("Übersicht"));
    EXPECT_EQ(PropManager->GetPropertyStr(&control, QStringLiteral("FontSize")), QString());
    EXPECT_EQ(PropManager->GetClass(&control, QStringLiteral("font")), &font);
    EXPECT_EQ(PropManager->GetClass(&control, QStringLiteral("FontSize")), nullptr);
    // A null object is answered with a null pointer.
    EXPECT_EQ(PropManager->GetClass(nullptr, QStringLiteral("Font")), nullptr);
}

TEST_F(PublishedPropTest, UnstoredPropertyExistsButIsNotReachable)
{
    // PropertyExists looks only at the name. The getter and setter below also respect STORED
    // false, so reading gives 0 and writing is refused while the field keeps its 120.
    EXPECT_TRUE(PropManager->PropertyExists(&control, QStringLiteral("computedwidth")));
    EXPECT_FALSE(PropManager->PropertyExists(&control, QStringLiteral("Nothing")));
    EXPECT_EQ(PropManager->GetPropertyInt(&control, QStringLiteral("ComputedWidth")), 0);
    EXPECT_FALSE(PropManager->SetPropertyInt(&control, QStringLiteral("ComputedWidth"), 5));
    EXPECT_EQ(control.FComputedWidth, 120);
}

TEST_F(PublishedPropTest, SetPropertyByKind)
{
    // A text that is present wins over the numbers, so 12 beats the 3. With an empty text an
    // integer property takes the first number, 3, and a floating-point property takes the second,
    // as Opacity does with 9.
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("FontSize"), QStringLiteral("12"), 3, 0));
    EXPECT_EQ(control.FFontSize, 12);
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("FontSize"), QString(), 3, 0));
    EXPECT_EQ(control.FFontSize, 3);
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("Opacity"), QStringLiteral("0,75"), 0, 9));
    EXPECT_EQ(control.FOpacity, 0.75);
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("Opacity"), QString(), 0, 9));
    EXPECT_EQ(control.FOpacity, 9.0);
    // For an enumeration only the first number counts: 1 selects alTop, and the text is not even
    // parsed.
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("Align"), QStringLiteral("ignored"), 1, 0));
    EXPECT_EQ(control.FAlign, TDemoControl::alTop);
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("Caption"), QStringLiteral("Patienten"), 0, 0));
    EXPECT_EQ(control.FCaption, QStringLiteral("Patienten"));
    // The text is encoded back to Windows-1252, where ß is the single byte DF; UTF-8 would need
    // two bytes.
    EXPECT_TRUE(PropManager->SetProperty(&control, QStringLiteral("Hint"), QStringLiteral("Maß"), 0, 0));
    EXPECT_EQ(control.FHint, QByteArray("Ma\xdf"));
    // Sets and objects are not written.
    EXPECT_FALSE(PropManager->SetProperty(&control, QStringLiteral("Anchors"), QStringLiteral("1"), 1, 0));
    EXPECT_FALSE(PropManager->SetProperty(&control, QStringLiteral("Font"), QString(), 0, 0));
    EXPECT_EQ(control.FAnchors, TDemoControl::TAnchors(TDemoControl::akLeft | TDemoControl::akRight));
    EXPECT_EQ(control.FFont, &font);
    EXPECT_TRUE(protocol.Entries().empty());
}

TEST_F(PublishedPropTest, BadValuesAreReportedAndChangeNothing)
{
    // The cases cover text that is no number, numbers too large for their type, and numbers
    // outside the allowed values. 40000 does fit an int, so only a check against the short of the
    // property can catch it; a plain cast would store -25536.
    const struct {
        const char* name;
        QString text;
        int number;
    } cases[] = {
        {"FontSize", QStringLiteral("zwölf"), 0},
        {"FontSize", QStringLiteral("99999999999"), 0}, // beyond 32 bits
        {"Tag", QStringLiteral("40000"), 0},            // beyond the short the property holds
        {"Opacity", QStringLiteral("1.5.5"), 0},
        {"Align", QString(), 7},   // no value of the enumeration
        {"Visible", QString(), 2}, // a flag is 0 or 1
    };
    for (const auto& c : cases) {
        // Without this the entries would add up over the rounds, and the count of one would hold
        // only for the first.
        protocol.Clear();
        EXPECT_FALSE(PropManager->SetProperty(&control, QString::fromLatin1(c.name), c.text, c.number, 0)) << c.name;
        // Stops the test before the first entry of an empty list is read.
        ASSERT_EQ(protocol.Entries().size(), 1u) << c.name;
        EXPECT_EQ(protocol.Entries()[0].Type, ptError) << c.name;
        EXPECT_TRUE(protocol.Entries()[0].Text.startsWith(QStringLiteral("TPublishedPropManager.SetProperty... ")))
            << c.name;
    }
    // These checks run after all the rounds, so a single bad value that got through would show
    // here.
    EXPECT_EQ(control.FFontSize, 9);
    EXPECT_EQ(control.FTag, 0);
    EXPECT_EQ(control.FOpacity, 2.5);
    EXPECT_EQ(control.FAlign, TDemoControl::alBottom);
    EXPECT_TRUE(control.FVisible);
}

TEST_F(PublishedPropTest, TypedSetters)
{
    EXPECT_TRUE(PropManager->SetPropertyBool(&control, QStringLiteral("VISIBLE"), false));
    EXPECT_FALSE(control.FVisible);
    // 0 is a valid value, alNone, and must not be taken for a missing number.
    EXPECT_TRUE(PropManager->SetPropertyInt(&control, QStringLiteral("align"), 0));
    EXPECT_EQ(control.FAlign, TDemoControl::alNone);
    EXPECT_TRUE(PropManager->SetPropertyInt(&control, QStringLiteral("fontsize"), 14));
    EXPECT_EQ(control.FFontSize, 14);
    // A character property takes the first character of the text and drops the rest, and this
    // still counts as success.
    EXPECT_TRUE(PropManager->SetPropertyStr(&control, QStringLiteral("Accelerator"), QStringLiteral("Xy")));
    EXPECT_EQ(control.FAccelerator, QChar(u'X'));
    // Each setter keeps to its kinds.
    EXPECT_FALSE(PropManager->SetPropertyStr(&control, QStringLiteral("FontSize"), QStringLiteral("3")));
    EXPECT_FALSE(PropManager->SetPropertyInt(&control, QStringLiteral("Caption"), 3));
    EXPECT_FALSE(PropManager->SetPropertyBool(&control, QStringLiteral("FontSize"), true));
    EXPECT_FALSE(PropManager->SetPropertyInt(&control, QStringLiteral("Missing"), 3));
    // The 14 comes from the successful write above, so neither the refused text 3 nor the refused
    // flag reached the field.
    EXPECT_EQ(control.FFontSize, 14);
    EXPECT_EQ(control.FCaption, QStringLiteral("Übersicht"));

    // The set stays at 5 after this call; adding akTop would have made it 7.
    PropManager->SetPropertySet(&control, QStringLiteral("Anchors"), QStringLiteral("akTop"), QStringLiteral("true"));
    EXPECT_EQ(control.FAnchors, TDemoControl::TAnchors(TDemoControl::akLeft | TDemoControl::akRight));
}

} // namespace

#include "PropMannagerUtilsTest.moc"
