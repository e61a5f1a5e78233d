/*
 * Sets up the list of received orders on top of TListViewBase. The constructor does nearly all the
 * work: it gives the base functions for cell texts, search fields, second lines and the delete
 * question, which look up results and patients through table pointers captured at that time.
 * RaiseDelete passes a deletion on to MyEventHandler.
 */
#include "client/views/ReceiveJobsView.h"

#include "client/model/DeleteQuestions.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "platform/CodePage.h"

TReceiveJobsView::TReceiveJobsView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.ReceiveJobs, Parent)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The property names are also the keys compared in the functions below, so a name changed here
    // must be changed there. The 0 after the list is the index of "Datum".
    SetColumns({{QStringLiteral("Datum"), {}, "Created", left, 130},
                {QStringLiteral("Empfangen"), {}, "Received", left, 130},
                {QStringLiteral("Auftragsnummer"), {}, "AuftragsNummer", left, 120},
                {QStringLiteral("Patient"), {}, "DisplayPatient", left, 160, true},
                {QStringLiteral("Einsender"), {}, "DisplayMandant", left, 250},
                {QStringLiteral("BSNR"), {}, "BSNR", left, 90},
                {QStringLiteral("Auftragsart"), {}, "DisplayReceiveJobType", left, 100}},
               0, SortDirectionAscending);
    // These three values are held as ANSI bytes and are converted, so that a search compares
    // Unicode text, umlauts included.
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& j = static_cast<const TReceiveJob&>(Row);
        return QStringList{CodePage::AnsiToUnicode(j.DisplayPatient()),
                           CodePage::AnsiToUnicode(j.DisplayMandant()),
                           CodePage::AnsiToUnicode(j.Auftragsnummer())};
    });
    SetCellText([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto& j = static_cast<const TReceiveJob&>(Row);
        // The two time columns get their text from DateTimeCell; the other columns take the plain
        // property text.
        if (Column.PropertyName == "Created")
            return DateTimeCell(j.Created());
        if (Column.PropertyName == "Received")
            return DateTimeCell(j.Received());
        return TTableListModel::PropertyText(Row, Column);
    });
    // Captured as a plain pointer, since the reference Parts may be gone when rows are drawn. The
    // results table must outlive the view; if it is null, the second lines stay empty.
    const TBefundJobs* befunde = Parts.BefundJobs;
    // Counted as the row is drawn: the results table keeps its rows by order
    // number, so a count costs a look-up, and a change need not empty every
    // job's count (a walk over the whole table).
    SetSecondLine([befunde](const TVisibleCollectionItem& Row, const TListColumn& Column) -> QString {
        if (!befunde)
            return {};
        // The look-ups use the order number alone, so two orders with the same number show the
        // same results and fetches.
        const QByteArray& nummer = static_cast<const TReceiveJob&>(Row).Auftragsnummer();
        // "Label: count / times", nothing without any.
        const auto line = [](const QString& Label, int Count, const QByteArray& Times) {
            // A count of 2 with the times "a; b" gives "Befunde: 2 / a; b". The times are put in
            // last, so a percent sign in them is not taken for a placeholder.
            return Count > 0 ? QStringLiteral("%1: %2 / %3")
                                   .arg(Label)
                                   .arg(Count)
                                   .arg(CodePage::AnsiToUnicode(Times))
                             : QString();
        };
        if (Column.PropertyName == "Created")
            return line(QStringLiteral("Befunde"), befunde->AnzahlBefundeOfAuftragsnummer(nummer),
                        befunde->BefundeStringOfAuftragsnummer(nummer, "; "));
        if (Column.PropertyName == "DisplayMandant")
            return line(QStringLiteral("Abrufe"), befunde->AnzahlAbrufeOfAuftragsnummer(nummer),
                        befunde->AbrufeStringOfAuftragsnummer(nummer, "; "));
        return {};
    });
    const TPatienten* patienten = Parts.ReceiverPatienten;
    SetDeleteTexts({QStringLiteral("Auftrag wirklich löschen?"), QStringLiteral("Auftrag"),
                    QStringLiteral("Aufträge"), [patienten](const TVisibleCollectionItem& Row) {
                        return DeleteQuestions::ReceiveJobName(static_cast<const TReceiveJob&>(Row),
                                                               patienten);
                    }});
    CreateToolButtons(280, DeleteAndPrintButtons());
}

void TReceiveJobsView::RaiseDelete(TVisibleCollectionItem* Row)
{
    // The flag true marks the update as a deletion. The view does not take the row out of the
    // table itself.
    if (MyEventHandler)
        MyEventHandler->UpdateReceiveJob(this, static_cast<TReceiveJob*>(Row), true);
}
