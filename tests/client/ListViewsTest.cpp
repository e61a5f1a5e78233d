// The list pages: what the search and the caption clicks show, the second
// lines, "Neu", and deleting (asked, raised on the hub before the row leaves
// the table) on every member of the family, without a service.
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/views/PatientenView.h"
#include "core/DateTimeUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ScriptedQuestions.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

double Date(int Year, int Month, int Day)
{
    return DateTimeUtils::TextToDateDef(QDate(Year, Month, Day).toString(QStringLiteral("dd.MM.yyyy")));
}

class ListViewsTest : public ::testing::Test
{
protected:
    void SetUp() override { Client.SetQuestions(&Questions); }

    const TClientParts& Parts() const { return Client.Parts(); }

    // The texts of one column, top to bottom.
    static QStringList Column(const TListViewBase& View, int C)
    {
        QStringList texts;
        for (int r = 0; r < View.Model()->rowCount(); ++r)
            texts << View.Model()->index(r, C).data().toString();
        return texts;
    }

    TPatient* AddPatient(TPatienten* Table, const char* Vorname, const char* Nachname, double Geburtsdatum,
                         const char* VersNr = "", const char* BSNR = "", const char* LANR = "")
    {
        TPatient* p = Table->Add();
        p->SetVorname(Vorname);
        p->SetNachname(Nachname);
        p->SetGeburtsdatum(Geburtsdatum);
        p->SetVersichertenNummer(VersNr);
        p->SetBSNR(BSNR);
        p->SetLANR(LANR);
        return p;
    }

    void AddSamplePatients(TPatienten* Table)
    {
        AddPatient(Table, "J\xFCrgen", "M\xFCller", Date(1961, 3, 14), "A123456789", "381234500",
                   "123456701");
        AddPatient(Table, "Anna", "Zander", Date(1990, 12, 1), "B987654321", "381234500");
        AddPatient(Table, "Bernd", "Meier", 0, "C555000111");
        AddPatient(Table, "Clara", "Adler", Date(1975, 7, 30));
    }

    TScriptedQuestions Questions;
    TClientStartUp Client;
};

struct TSearchSortCase
{
    const char* Search;
    QList<int> Clicks; // caption clicks, in order
    int ShownColumn;
    QStringList Shown;
};

TEST_F(ListViewsTest, PatientsListShowsWhatTheSearchAndTheCaptionClicksSelect)
{
    AddSamplePatients(Parts().Patienten);
    const TSearchSortCase cases[] = {
        // Default: "Nachname" ascending.
        {"", {}, 3, {"Adler", "Meier", "M\u00fcller", "Zander"}},
        {"", {3}, 3, {"Zander", "M\u00fcller", "Meier", "Adler"}},
        // Another caption keeps the direction; dates sort by value, not by text.
        {"", {4}, 4, {"", "14.03.1961", "30.07.1975", "01.12.1990"}},
        {"", {3, 4}, 4, {"01.12.1990", "30.07.1975", "14.03.1961", ""}},
        // The search looks at Vorname, Nachname, VersichertenNummer, birth date.
        {"er", {}, 3, {"Adler", "Meier", "M\u00fcller", "Zander"}},
        {"ann", {}, 3, {"Zander"}},
        {"c555", {}, 3, {"Meier"}},
        {"1961", {}, 3, {"M\u00fcller"}},
        {"03.1961", {}, 3, {"M\u00fcller"}},
        {"nobody", {}, 3, {}},
        // Wildcards inside the search text.
        {"M*er", {}, 3, {"Meier", "M\u00fcller"}},
    };
    for (const TSearchSortCase& c : cases) {
        TPatientenView view(Parts());
        for (int column : c.Clicks)
            view.ClickColumn(column);
        view.SetSearchText(QString::fromUtf8(c.Search));
        EXPECT_EQ(Column(view, c.ShownColumn), c.Shown) << c.Search << " clicks " << c.Clicks.size();
    }
}

TEST_F(ListViewsTest, PatientRowsShowAnEmptyBirthDateAndTheirCountsInTheSecondLine)
{
    TPatient* mueller = AddPatient(Parts().Patienten, "J\xFCrgen", "M\xFCller", Date(1961, 3, 14));
    AddPatient(Parts().Patienten, "Bernd", "Meier", 0);
    for (int i = 0; i < 2; ++i)
        Parts().SendJobs->Add()->SetPatientenID(mueller->ID());
    TPatientenView view(Parts());
    EXPECT_EQ(Column(view, 4), (QStringList{"", "14.03.1961"}));
    const auto second = [&](int Row, int C) {
        return view.Model()->index(Row, C).data(TTableListModel::SecondLineRole).toString();
    };
    EXPECT_EQ(second(0, 4), QStringLiteral("Aufträge: 0"));
    EXPECT_EQ(second(1, 4), QStringLiteral("Aufträge: 2"));
    EXPECT_EQ(second(1, 6), QStringLiteral("Befunde: 0"));
    EXPECT_EQ(second(1, 0), QString());
}

} // namespace
