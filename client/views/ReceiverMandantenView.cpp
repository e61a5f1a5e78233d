/*
 * Sets up the list of senders on top of TListViewBase. The functions given to the base read each
 * row as a TMandant; the second line adds the sender's users and the number of received orders. A
 * confirmed deletion goes from RaiseDelete to MyEventHandler.
 */
#include "client/views/ReceiverMandantenView.h"

#include "client/model/DeleteQuestions.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "platform/CodePage.h"

TReceiverMandantenView::TReceiverMandantenView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.ReceiverMandanten, Parent)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // "Institutionsname" and "Ort" are compared again for the second line below, so they must be
    // changed in both places.
    SetColumns({{QStringLiteral("Institution"), {}, "Institutionsname", left, 200, true},
                {QStringLiteral("BSNR/IK"), {}, "BSNR", left, 90},
                {QStringLiteral("Straße"), {}, "Strasse", left, 160},
                {QStringLiteral("Plz"), {}, "Plz", left, 60},
                {QStringLiteral("Ort"), {}, "Ort", left, 160},
                {QStringLiteral("Telefon"), {}, "Telefon", left, 160},
                {QStringLiteral("Fax"), {}, "Fax", left, 60},
                {QStringLiteral("Email"), {}, "Email", left, 160}},
               0, SortDirectionAscending);
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& m = static_cast<const TMandant&>(Row);
        return QStringList{CodePage::AnsiToUnicode(m.DisplayString()), CodePage::AnsiToUnicode(m.BSNR()),
                           CodePage::AnsiToUnicode(m.Ort())};
    });
    // The pointer is captured and not the reference Parts, because rows are drawn after the
    // constructor has ended. Without the table the line reads "Aufträge: 0".
    const TReceiveJobs* jobs = Parts.ReceiveJobs;
    SetSecondLine([jobs](const TVisibleCollectionItem& Row, const TListColumn& Column) -> QString {
        const auto& m = static_cast<const TMandant&>(Row);
        // A sender without users gets an empty line here, whereas a zero order count is shown.
        if (Column.PropertyName == "Institutionsname")
            return m.Users()->Count() > 0 ? CodePage::AnsiToUnicode(m.Users()->DisplayString("; "))
                                          : QString();
        // Counted as the row is drawn: the received orders are looked up by sender.
        if (Column.PropertyName == "Ort")
            return QStringLiteral("Aufträge: ") + QString::number(jobs ? jobs->CalcEinsenderAufträge(&m) : 0);
        return {};
    });
    SetDeleteTexts({QStringLiteral("Einsender wirklich löschen?"), QStringLiteral("Einsender"),
                    QStringLiteral("Einsender"), [](const TVisibleCollectionItem& Row) {
                        return DeleteQuestions::EinsenderName(static_cast<const TMandant&>(Row));
                    }});
    CreateToolButtons(280, DeleteAndPrintButtons());
}

void TReceiverMandantenView::RaiseDelete(TVisibleCollectionItem* Row)
{
    // The cast relies on the base having been given ReceiverMandanten; true marks a deletion.
    if (MyEventHandler)
        MyEventHandler->UpdateReceiverMandant(this, static_cast<TMandant*>(Row), true);
}
