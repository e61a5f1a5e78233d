/*
 * Sets up a patient list whose rows come from the received orders, almost wholly by handing
 * callbacks to the base class. Columns, cell texts and second line build on TPatientenView's
 * static helpers, with practice and doctor resolved through the sender table. The callbacks keep
 * plain pointers to the tables in Parts, so those tables must outlive the page. A delete ends in
 * RaiseDelete, which passes the row on to MyEventHandler.
 */
#include "client/views/ReceiverPatientenView.h"

#include "client/model/DeleteQuestions.h"
#include "client/model/PatientEditUtils.h"
#include "client/views/PatientenView.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "platform/CodePage.h"

TReceiverPatientenView::TReceiverPatientenView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.ReceiverPatienten, Parent)
{
    QList<TListColumn> columns = TPatientenView::PatientColumns();
    TListColumn praxis{QStringLiteral("Praxis"), {}, "DisplayPraxis", Qt::AlignLeft | Qt::AlignVCenter, 200};
    // Must be set before the copy below, through which the doctor column takes over this flag, the
    // width and the alignment.
    praxis.SortByText = true;
    TListColumn arzt = praxis;
    arzt.Caption = QStringLiteral("Arzt");
    arzt.PropertyName = "DisplayArzt";
    columns << praxis << arzt;
    SetColumns(columns, 3, SortDirectionAscending);
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        return PatientEditUtils::SearchFields(static_cast<const TPatient&>(Row));
    });
    // The pointer is captured by value, since the callbacks outlive the constructor's reference to
    // Parts.
    const TMandanten* mandanten = Parts.ReceiverMandanten;
    SetCellText([mandanten](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto& p = static_cast<const TPatient&>(Row);
        if (Column.PropertyName == "DisplayPraxis") {
            // With no sender table or no practice of that BSNR, the cell shows the BSNR itself.
            const TMandant* m = mandanten ? PatientEditUtils::MandantOfBSNR(*mandanten, p.BSNR()) : nullptr;
            return CodePage::AnsiToUnicode(m ? m->Institutionsname() : p.BSNR());
        }
        if (Column.PropertyName == "DisplayArzt")
            return CodePage::AnsiToUnicode(mandanten ? mandanten->DisplayUserOfLANR(p.LANR()) : p.LANR())
                .trimmed();
        return TPatientenView::PatientCellText(p, Column);
    });
    const TReceiveJobs* jobs = Parts.ReceiveJobs;
    const TBefundJobs* befunde = Parts.BefundJobs;
    // Counted as the row is drawn, by look-ups in both tables.
    SetSecondLine([jobs, befunde](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        return TPatientenView::PatientSecondLine(
            static_cast<const TPatient&>(Row), Column,
            [jobs](const TPatient& P) { return jobs ? jobs->CalcPatientAufträge(&P) : 0; }, befunde);
    });
    // The leftover counts are taken when the lambdas run, and a missing table counts as 0.
    SetDeleteTexts({QStringLiteral("Patient wirklich löschen?"), QStringLiteral("Patient"),
                    QStringLiteral("Patienten"),
                    [](const TVisibleCollectionItem& Row) {
                        return DeleteQuestions::PatientName(static_cast<const TPatient&>(Row));
                    },
                    TPatientenView::PatientLeftovers(
                        [jobs](const TPatient& P) { return jobs ? jobs->CalcPatientAufträge(&P) : 0; },
                        [befunde](const TPatient& P) { return befunde ? befunde->CalcAufträge(&P) : 0; })});
    CreateToolButtons(280, DeleteAndPrintButtons());
}

void TReceiverPatientenView::RaiseDelete(TVisibleCollectionItem* Row)
{
    // The cast relies on the list holding only TPatient rows; true marks the deletion.
    if (MyEventHandler)
        MyEventHandler->UpdateReceiverPatient(this, static_cast<TPatient*>(Row), true);
}
