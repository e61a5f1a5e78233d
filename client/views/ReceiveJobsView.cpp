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
    SetSecondLine([befunde](const TVisibleCollectionItem& Row, const TListColumn& Column) -> QString {
        auto& j = const_cast<TReceiveJob&>(static_cast<const TReceiveJob&>(Row));
        if (!j.BefundeBerechnet && befunde) {
            const QByteArray nummer = j.Auftragsnummer();
            j.Befunde = befunde->AnzahlBefundeOfAuftragsnummer(nummer);
            j.BefundeString = befunde->BefundeStringOfAuftragsnummer(nummer, "; ");
            j.Abrufe = befunde->AnzahlAbrufeOfAuftragsnummer(nummer);
            j.AbrufeString = befunde->AbrufeStringOfAuftragsnummer(nummer, "; ");
            j.BefundeBerechnet = true;
        }
        if (Column.PropertyName == "Created" && j.Befunde > 0)
            return QStringLiteral("Befunde: %1 / %2")
                .arg(j.Befunde)
                .arg(CodePage::AnsiToUnicode(j.BefundeString));
        if (Column.PropertyName == "DisplayMandant" && j.Abrufe > 0)
            return QStringLiteral("Abrufe: %1 / %2")
                .arg(j.Abrufe)
                .arg(CodePage::AnsiToUnicode(j.AbrufeString));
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
