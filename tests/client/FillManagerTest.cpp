// Combo panels filled from the tables and from the fixed value lists.
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/FillManagerUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TableUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"

#include <QListWidget>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace FillManagerUtils;
using TableUtils::Ansi;

// Fills one combo panel from tables and from fixed lists, then compares its rows, selected
// identifier, shown text and list height. Several fills run on the same combo within a test, so
// text or a selection left over from an earlier fill would be noticed. A signal spy is attached as
// soon as the combo exists, and teardown expects it to have counted no click.
class FillManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.resize(400, 400);
        // The 77 is the list height that the period test expects to find unchanged after its
        // fills.
        Combo = new TComboPanel(&Form, &Form, 10, 10, 250, 77, 27);
        Clicks = std::make_unique<QSignalSpy>(Combo, &TComboPanel::ItemClicked);
    }
    void TearDown() override { EXPECT_EQ(Clicks->size(), 0) << "a fill is no choice of the operator"; }

    // Reads the list items themselves in row order, so the rows are checked apart from the text
    // the combo shows.
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < Combo->Count(); ++i)
            rows << Combo->ListPanel()->item(i)->text();
        return rows;
    }

    // Declared before the spy and so destroyed after it, since members go in reverse order.
    QWidget Form;
    TComboPanel* Combo = nullptr;
    std::unique_ptr<QSignalSpy> Clicks;
};

TEST_F(FillManagerTest, ThePeriodFollowsTheActiveTimeFilter)
{
    struct TCase
    {
        const char* Filter;
        const char* Shown;
        const char* ID;
    };
    // An empty filter falls back to "Heute"; a filter that matches no identifier selects nothing,
    // yet the full list of rows is still there.
    const TCase cases[] = {
        {"Aktueller Monat", "Aktueller Monat", "Aktueller Monat"},
        {"", "Heute", "Heute"},
        {"Gesamter Zeitraum", "Gesamter Zeitraum", "Gesamter Zeitraum"},
        {"aktueller monat", "", ""}, // identifiers match exactly
        {"Letztes Jahrzehnt", "", ""},
    };
    for (const TCase& c : cases) {
        // Put back in every round, so that a filter without a match has to clear it: "Letztes
        // Jahrzehnt" must end with an empty text, not with this one.
        Combo->SetText(QStringLiteral("alter Text"));
        UpdateZeitraumFilterInComboPanel(Combo, c.Filter);
        EXPECT_EQ(Rows(), ZeitraumTexts());
        EXPECT_EQ(Combo->Text(), QString::fromUtf8(c.Shown)) << c.Filter;
        EXPECT_EQ(Combo->GetID(), QByteArray(c.ID)) << c.Filter;
    }
    EXPECT_EQ(ZeitraumTexts().size(), 6);
    EXPECT_EQ(Combo->ListHeight(), 77) << "the period leaves the height";
}

TEST_F(FillManagerTest, TablesGiveOneRowEachAndTheirListHeights)
{
    TMandanten mandanten;
    for (int i = 0; i < 5; ++i) {
        TMandant* mandant = mandanten.Add();
        mandant->SetID(QByteArray("M") + QByteArray::number(i));
        mandant->SetInstitutionsname(Ansi("Praxis ") + QByteArray::number(i));
    }
    // The umlaut shows that the name is converted from the table's encoding on its way into the
    // combo.
    mandanten.GetItem(2)->SetInstitutionsname(Ansi("Praxis Müller"));
    UpdateMandantenInCombo(Combo, mandanten, "M2");
    EXPECT_EQ(Combo->Count(), 5);
    EXPECT_EQ(Combo->Text(), QStringLiteral("Praxis Müller"));
    // The heights fit 28 for a row plus 4: five practices give 5 * 28 + 4 = 144.
    EXPECT_EQ(Combo->ListHeight(), 144);
    // "M2" is still selected from the fill before, so this one has to drop both the identifier and
    // the text.
    UpdateMandantenInCombo(Combo, mandanten, "m2");
    EXPECT_EQ(Combo->GetID(), QByteArray()) << "an identifier differing in case selects nothing";
    EXPECT_EQ(Combo->Text(), QString()) << "and shows no earlier text";

    TTeilnehmers teilnehmers;
    // The table grows from three to five participants between the rounds. Three rows give 3 * 28 +
    // 4 = 88; five would need 144, but the height stops at 100.
    for (const auto& [count, height] : {std::pair{3, 88}, std::pair{5, 100}}) {
        while (teilnehmers.Count() < count) {
            TTeilnehmer* partner = teilnehmers.Add();
            // Count already includes the new entry, so the identifiers start at T1 and "Labor 3"
            // belongs to T3 in both rounds.
            partner->SetID(QByteArray("T") + QByteArray::number(teilnehmers.Count()));
            partner->SetInstitution(Ansi("Labor ") + QByteArray::number(teilnehmers.Count()));
        }
        UpdateTeilnehmerInCombo(Combo, teilnehmers, "T3");
        EXPECT_EQ(Combo->ListHeight(), height) << count;
        EXPECT_EQ(Combo->Text(), QStringLiteral("Labor 3"));
    }

    TPatienten patienten;
    TPatient* patient = patienten.Add();
    patient->SetID("P1");
    patient->SetNachname(Ansi("Jäger"));
    patient->SetVorname(Ansi("Eva"));
    UpdatePatientenInCombo(Combo, patienten, "P1");
    EXPECT_TRUE(Combo->Text().startsWith(QStringLiteral("Jäger, Eva")));
    // One row would need 28 + 4 = 32; the patients' list is given 132 even so.
    EXPECT_EQ(Combo->ListHeight(), 132);

    // With no rows just the constant 4 remains.
    UpdateMandantenInCombo(Combo, TMandanten(), {});
    EXPECT_EQ(Combo->ListHeight(), 4);
}

TEST_F(FillManagerTest, UsersComeFromTheirPracticeAndNoPracticeEmptiesTheCombo)
{
    TMandanten mandanten;
    TMandant* mandant = mandanten.Add();
    for (const char* id : {"U1", "U2"}) {
        TUser* user = mandant->Users()->Add();
        user->SetID(id);
        user->SetTitel(Ansi("Dr."));
        user->SetVorname(Ansi("Anna"));
        // The surname repeats the identifier, so the shown text tells which of the two users was
        // selected.
        user->SetNachname(id);
    }
    UpdateUserInCombo(Combo, mandant, "U2");
    EXPECT_EQ(Combo->Text(), QStringLiteral("Dr. Anna U2"));
    EXPECT_EQ(Combo->ListHeight(), 60);
    // A null practice removes the rows and the text although "U2" is still asked for; the height
    // keeps the 2 * 28 + 4 = 60 of the fill before.
    UpdateUserInCombo(Combo, nullptr, "U2");
    EXPECT_EQ(Combo->Count(), 0);
    EXPECT_EQ(Combo->Text(), QString());
    EXPECT_EQ(Combo->ListHeight(), 60);
}

// A form disables a combo it does not let the operator change; refilling it
// with the tables' news must not hand it back.
TEST_F(FillManagerTest, AFillLeavesTheEnabledStateAlone)
{
    TMandanten mandanten;
    TMandant* mandant = mandanten.Add();
    mandant->SetID("M1");
    TPatienten patienten;
    TTeilnehmers teilnehmers;
    // The closures capture by reference and run twice, once for each state. The patient and
    // participant tables are empty on purpose of coverage: a fill without rows must keep the state
    // too.
    const std::pair<const char*, std::function<void()>> fills[] = {
        {"period", [&] { UpdateZeitraumFilterInComboPanel(Combo, "Heute"); }},
        {"period, first row", [&] { UpdateZeitraumFilterInComboPanel(Combo, {}); }},
        {"practices", [&] { UpdateMandantenInCombo(Combo, mandanten, "M1"); }},
        {"users", [&] { UpdateUserInCombo(Combo, mandant, {}); }},
        {"patients", [&] { UpdatePatientenInCombo(Combo, patienten, {}); }},
        {"participants", [&] { UpdateTeilnehmerInCombo(Combo, teilnehmers, {}); }},
        {"send job types", [&] { UpdateSendJobTypesInCombo(Combo, SendJobTypeBefund); }},
        {"forms", [&] { UpdateLaborFormulareInCombo(Combo, "10A"); }},
    };
    for (const auto& [name, fill] : fills) {
        // Both states are needed: a fill that enabled the combo would pass with true, one that
        // disabled it would pass with false.
        for (bool enabled : {false, true}) {
            Combo->setEnabled(enabled);
            fill();
            EXPECT_EQ(Combo->isEnabled(), enabled) << name;
        }
    }
    // Selecting with a state sets it.
    UpdateMandantenInCombo(Combo, mandanten, {});
    // The refill before this asks for no identifier, so "M1" is selected here by SetID, whose
    // second argument is the enabled state.
    Combo->SetID("M1", false);
    EXPECT_EQ(Combo->GetID(), QByteArray("M1"));
    EXPECT_FALSE(Combo->isEnabled());
    Combo->SetID("M1", true);
    EXPECT_TRUE(Combo->isEnabled());
}

TEST_F(FillManagerTest, SendJobTypesAndFormsAreFixedLists)
{
    UpdateSendJobTypesInCombo(Combo, SendJobTypeBefundAnfrage);
    ASSERT_EQ(Combo->Count(), 4);
    // The identifier is the number of the job type as text, and that number is also its row.
    EXPECT_EQ(Combo->GetID(), QByteArray("3"));
    EXPECT_EQ(Combo->Selected(), Combo->ListPanel()->item(3));
    // Row i has to show the text of job type i, which ties the order of the rows to the enum
    // values.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Combo->ListPanel()->item(i)->text(),
                  CodePage::AnsiToUnicode(SendJobTypeToString(TSendJobType(i))));
    // Four rows: 4 * 28 + 4 = 116.
    EXPECT_EQ(Combo->ListHeight(), 116);

    UpdateLaborFormulareInCombo(Combo, "10A");
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("10A")});
    EXPECT_EQ(Combo->Text(), QStringLiteral("10A"));
    // The lower-case letter matches no row, so the "10A" shown before has to disappear.
    UpdateLaborFormulareInCombo(Combo, "10a");
    EXPECT_EQ(Combo->Text(), QString());
}

} // namespace
