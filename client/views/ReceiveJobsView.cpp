#include "client/views/ReceiveJobsView.h"

#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "platform/CodePage.h"

TReceiveJobsView::TReceiveJobsView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.ReceiveJobs, Parent)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    SetColumns({{QStringLiteral("Datum"), {}, "Created", left, 130},
                {QStringLiteral("Empfangen"), {}, "Received", left, 130},
                {QStringLiteral("Auftragsnummer"), {}, "AuftragsNummer", left, 120},
                {QStringLiteral("Patient"), {}, "DisplayPatient", left, 160, true},
                {QStringLiteral("Einsender"), {}, "DisplayMandant", left, 250},
                {QStringLiteral("BSNR"), {}, "BSNR", left, 90},
                {QStringLiteral("Auftragsart"), {}, "DisplayReceiveJobType", left, 100}},
               0, SortDirectionAscending);
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& j = static_cast<const TReceiveJob&>(Row);
        return QStringList{CodePage::AnsiToUnicode(j.DisplayPatient()),
                           CodePage::AnsiToUnicode(j.DisplayMandant()),
                           CodePage::AnsiToUnicode(j.Auftragsnummer())};
    });
    SetCellText([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto& j = static_cast<const TReceiveJob&>(Row);
        if (Column.PropertyName == "Created")
            return DateTimeCell(j.Created());
        if (Column.PropertyName == "Received")
            return DateTimeCell(j.Received());
        return TTableListModel::PropertyText(Row, Column);
    });
    const TBefundJobs* befunde = Parts.BefundJobs;
    // Counted as the row is drawn: the results table keeps its rows by order
    // number, so a count costs a look-up, and a change need not empty every
    // job's count (a walk over the whole table).
    SetSecondLine([befunde](const TVisibleCollectionItem& Row, const TListColumn& Column) -> QString {
        if (!befunde)
            return {};
        const QByteArray& nummer = static_cast<const TReceiveJob&>(Row).Auftragsnummer();
        if (Column.PropertyName == "Created") {
            const int count = befunde->AnzahlBefundeOfAuftragsnummer(nummer);
            return count > 0 ? QStringLiteral("Befunde: %1 / %2")
                                   .arg(count)
                                   .arg(CodePage::AnsiToUnicode(
                                       befunde->BefundeStringOfAuftragsnummer(nummer, "; ")))
                             : QString();
        }
        if (Column.PropertyName == "DisplayMandant") {
            const int count = befunde->AnzahlAbrufeOfAuftragsnummer(nummer);
            return count > 0 ? QStringLiteral("Abrufe: %1 / %2")
                                   .arg(count)
                                   .arg(CodePage::AnsiToUnicode(
                                       befunde->AbrufeStringOfAuftragsnummer(nummer, "; ")))
                             : QString();
        }
        return {};
    });
    SetDeleteTexts(
        {QStringLiteral("Auftrag wirklich löschen?"), QStringLiteral("Auftrag"), QStringLiteral("Aufträge")});
    CreateToolButtons(280, DeleteAndPrintButtons());
}

void TReceiveJobsView::RaiseDelete(TVisibleCollectionItem* Row)
{
    if (MyEventHandler)
        MyEventHandler->UpdateReceiveJob(this, static_cast<TReceiveJob*>(Row), true);
}
