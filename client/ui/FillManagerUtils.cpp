/*
 * Rebuilds a combo panel's rows from scratch: each filling function returns at once for a null
 * combo, clears the old rows, adds the new ones and then selects one. The table-backed functions
 * share AddRows, which converts the ANSI display text to Unicode and stores the row's ID as the
 * key for SetID. Selection looks among the rows already present, so SetID has to come after the
 * rows are added.
 */
#include "client/ui/FillManagerUtils.h"

#include "client/ui/ComboPanelUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace FillManagerUtils {

namespace {

constexpr int RowHeight = 24;

// One row per table row: its identifier and display text.
template <class Table> void AddRows(TComboPanel* Combo, const Table& Rows)
{
    for (int i = 0; i < Rows.Count(); ++i) {
        const auto* row = Rows.GetItem(i);
        Combo->AddItem(RowHeight, CodePage::AnsiToUnicode(row->DisplayString()), row->ID());
    }
}

// 28 per row plus 4 for the whole list: 3 rows give 88, an empty table gives 4.
int ListHeight(int Count)
{
    return Count * 28 + 4;
}

} // namespace

const QStringList& ZeitraumTexts()
{
    // Built on the first call and kept, so the returned reference stays valid. The order matters:
    // an empty filter selects the first row.
    static const QStringList texts{QStringLiteral("Heute"),          QStringLiteral("Gestern"),
                                   QStringLiteral("Aktuelle Woche"), QStringLiteral("Aktueller Monat"),
                                   QStringLiteral("Aktuelles Jahr"), QStringLiteral("Gesamter Zeitraum")};
    return texts;
}

void UpdateZeitraumFilterInComboPanel(TComboPanel* Combo, const QByteArray& ActiveTimeFilter)
{
    if (!Combo)
        return;
    Combo->Clear();
    // The text itself, as UTF-8, is the row's identifier. Rewording an entry therefore also
    // changes the value a filter has to carry to match it.
    for (const QString& text : ZeitraumTexts())
        Combo->AddItem(26, text, text.toUtf8());
    if (ActiveTimeFilter.isEmpty())
        Combo->SetSelected(Combo->ListPanel()->item(0));
    else
        Combo->SetID(ActiveTimeFilter);
}

void UpdateMandantenInCombo(TComboPanel* Combo, const TMandanten& Mandanten, const QByteArray& MandantenID)
{
    if (!Combo)
        return;
    Combo->Clear();
    AddRows(Combo, Mandanten);
    Combo->SetID(MandantenID);
    Combo->SetListHeight(ListHeight(Mandanten.Count()));
}

void UpdateUserInCombo(TComboPanel* Combo, const TMandant* Mandant, const QByteArray& UserID)
{
    if (!Combo)
        return;
    Combo->Clear();
    // Emptied before the null check below; after it, a combo without a Mandant would go on showing
    // the previous name.
    Combo->SetText({});
    if (!Mandant)
        return;
    AddRows(Combo, *Mandant->Users());
    Combo->SetID(UserID);
    Combo->SetListHeight(ListHeight(Mandant->Users()->Count()));
}

void UpdatePatientenInCombo(TComboPanel* Combo, const TPatienten& Patienten, const QByteArray& PatientenID)
{
    if (!Combo)
        return;
    Combo->Clear();
    AddRows(Combo, Patienten);
    Combo->SetID(PatientenID);
    // Fixed, whatever the number of rows: it lies between the 116 that ListHeight gives for four
    // rows and the 144 for five.
    Combo->SetListHeight(132);
}

void UpdateTeilnehmerInCombo(TComboPanel* Combo, const TTeilnehmers& Teilnehmers,
                             const QByteArray& TeilnehmerID)
{
    if (!Combo)
        return;
    Combo->Clear();
    AddRows(Combo, Teilnehmers);
    Combo->SetID(TeilnehmerID);
    // Grows with the table up to 100: 3 rows give 88, while 4 rows would give 116 and are held at
    // 100.
    Combo->SetListHeight(std::min(ListHeight(Teilnehmers.Count()), 100));
}

void UpdateSendJobTypesInCombo(TComboPanel* Combo, TSendJobType SendJobType)
{
    if (!Combo)
        return;
    Combo->Clear();
    for (const TSendJobType type :
         {SendJobTypeLaborauftrag, SendJobTypeBefund, SendJobTypeÜberweisung, SendJobTypeBefundAnfrage})
        Combo->AddItem(RowHeight, CodePage::AnsiToUnicode(SendJobTypeToString(type)),
                       QByteArray::number(int(type)));
    // Has to be formatted exactly like the identifiers added above, as the two are compared as
    // bytes.
    Combo->SetID(QByteArray::number(int(SendJobType)));
    // Equals ListHeight for the four types (4 * 28 + 4), so it has to follow when a type is added.
    Combo->SetListHeight(116);
}

void UpdateLaborFormulareInCombo(TComboPanel* Combo, const QByteArray& FormularTyp)
{
    if (!Combo)
        return;
    Combo->Clear();
    Combo->AddItem(RowHeight, QStringLiteral("10A"), "10A");
    Combo->SetID(FormularTyp);
    Combo->SetListHeight(116);
}

} // namespace FillManagerUtils
