/*
 * Sets up the patient list on top of TListViewBase and carries out its actions. The constructor
 * hands the base small functions for cell texts, search fields, second lines and delete questions,
 * which receive the row at each call. Toolbar and menu captions arrive in MemberAction, which
 * leads to NewPatient or ShowItem. Changes leave the view through MyEventHandler: UpdatePatient
 * carries a flag telling a deletion from a save, and EditPatient opens the editor. PatientColumns,
 * PatientCellText, PatientSecondLine and PatientLeftovers are static, so another patient list can
 * use them without this view.
 */
#include "client/views/PatientenView.h"

#include "client/model/DeleteQuestions.h"
#include "client/model/PatientEditUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"

TPatientenView::TPatientenView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.Patienten, Parent)
{
    QList<TListColumn> columns = PatientColumns();
    columns.append({QStringLiteral("BSNR"), {}, "BSNR", Qt::AlignLeft | Qt::AlignVCenter, 100});
    columns.append({QStringLiteral("LANR"), {}, "LANR", Qt::AlignLeft | Qt::AlignVCenter, 100});
    // Index 3 is Nachname, counting Pnr 0, Titel 1, Vorname 2. BSNR and LANR are appended at 7 and
    // 8 and so leave it in place; a column put before Nachname would need a new index here.
    SetColumns(columns, 3, SortDirectionAscending);
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        return PatientEditUtils::SearchFields(static_cast<const TPatient&>(Row));
    });
    // A factory, not a writer: each call builds a writer with its own birth date cache. The inner
    // lambda is mutable because it passes that cache on to be changed, and no two writers made
    // here share one.
    Model()->SetWriteSearchFields([]() -> TTableListModel::TWriteSearchFields {
        return [dates = TTextsByValue<QString>(&PatientEditUtils::BirthDateText)](
                   const TVisibleCollectionItem& Row, TFoldedSearchTexts::TFieldWriter& Out) mutable {
            PatientEditUtils::WriteSearchFields(static_cast<const TPatient&>(Row), Out, dates);
        };
    });
    // The search fields and sort columns show the patient's own fields only.
    Model()->KeepTexts({});
    // The cast to TPatient is unchecked. It holds because the base was given Parts.Patienten as
    // its table, so the rows are patients.
    SetCellText([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        return PatientCellText(static_cast<const TPatient&>(Row), Column);
    });
    // The functions below run long after the constructor has returned, so they capture this copy
    // and not the reference Parts. Only the pointers are copied: the tables themselves must
    // outlive the view. Without an orders table the count is 0.
    const TClientParts parts = Parts;
    // Counted as the row is drawn: the orders and results tables keep their
    // rows by patient, so a count costs a look-up, and a change need not
    // empty every patient's count (a walk over the whole table).
    SetSecondLine([parts](const TVisibleCollectionItem& Row, const TListColumn& Column) -> QString {
        return PatientSecondLine(
            static_cast<const TPatient&>(Row), Column,
            [parts](const TPatient& P) { return parts.SendJobs ? parts.SendJobs->CalcAufträge(&P) : 0; },
            parts.ReceiverBefundJobs);
    });
    SetDeleteTexts(
        {QStringLiteral("Patient wirklich löschen?"), QStringLiteral("Patient"), QStringLiteral("Patienten"),
         [](const TVisibleCollectionItem& Row) {
             return DeleteQuestions::PatientName(static_cast<const TPatient&>(Row));
         },
         // The patient's orders and results stay; the question says so.
         PatientLeftovers(
             [parts](const TPatient& P) { return parts.SendJobs ? parts.SendJobs->CalcAufträge(&P) : 0; },
             [parts](const TPatient& P) {
                 return parts.ReceiverBefundJobs ? parts.ReceiverBefundJobs->CalcAufträge(&P) : 0;
             })});
    // The captions double as action names. MemberAction compares against "Neu" and "Bearbeiten",
    // so renaming a button here means changing it there too; "Löschen" and "Drucken" are not
    // handled there.
    CreateToolButtons(280, {{QStringLiteral("Neu"), QStringLiteral("user_add"), 110, false, true},
                            {QStringLiteral("Bearbeiten"), QStringLiteral("user")},
                            {QStringLiteral("Löschen"), QStringLiteral("DeleteMini"), 0, false, true},
                            {QStringLiteral("Drucken"), QStringLiteral("printer"), 0, true}});
}

QList<TListColumn> TPatientenView::PatientColumns()
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The third value of each entry is the property name that PatientCellText and
    // PatientSecondLine compare with. If "Geburtsdatum" or "VersichertenNummer" changed only here,
    // the special date text and the counts would no longer appear.
    return {{QStringLiteral("Pnr"), QStringLiteral("Patientennummer"), "AISID", left, 70},
            {QStringLiteral("Titel"), {}, "Titel", left, 80},
            {QStringLiteral("Vorname"), {}, "Vorname", left, 140},
            {QStringLiteral("Nachname"), {}, "Nachname", left, 160, true},
            {QStringLiteral("Geb.-Datum"), {}, "Geburtsdatum", left, 100},
            {QStringLiteral("G"), QStringLiteral("Geschlecht"), "Geschlecht", Qt::AlignCenter, 30},
            {QStringLiteral("Ver.-Nummer"), {}, "VersichertenNummer", left, 120}};
}

std::function<QString(const QList<const TVisibleCollectionItem*>&)>
TPatientenView::PatientLeftovers(std::function<int(const TPatient&)> CountOrders,
                                 std::function<int(const TPatient&)> CountResults)
{
    // Both counters are captured by value, so the result can be kept after this call. They must
    // not be empty functions, as an empty one throws when called. Two patients with 3 and 1 orders
    // and 0 and 2 results give PatientLeftovers(2, 4, 2).
    return [CountOrders, CountResults](const QList<const TVisibleCollectionItem*>& Rows) {
        int orders = 0;
        int results = 0;
        for (const TVisibleCollectionItem* row : Rows) {
            orders += CountOrders(static_cast<const TPatient&>(*row));
            results += CountResults(static_cast<const TPatient&>(*row));
        }
        return DeleteQuestions::PatientLeftovers(int(Rows.size()), orders, results);
    };
}

QString TPatientenView::PatientCellText(const TPatient& Patient, const TListColumn& Column)
{
    if (Column.PropertyName == "Geburtsdatum")
        return PatientEditUtils::BirthDateText(Patient.Geburtsdatum());
    return TTableListModel::PropertyText(Patient, Column);
}

QString TPatientenView::PatientSecondLine(const TPatient& Patient, const TListColumn& Column,
                                          const std::function<int(const TPatient&)>& CountAuftraege,
                                          const TBefundJobs* Befunde)
{
    if (Column.PropertyName == "Geburtsdatum")
        return QStringLiteral("Aufträge: ") + QString::number(CountAuftraege(Patient));
    // Here a zero is shown, not hidden: without a results table the line reads "Befunde: 0".
    // Columns other than these two get an empty second line.
    if (Column.PropertyName == "VersichertenNummer")
        return QStringLiteral("Befunde: ") + QString::number(Befunde ? Befunde->CalcAufträge(&Patient) : 0);
    return {};
}

void TPatientenView::NewPatient()
{
    if (!Parts().Patienten)
        return;
    // Checked before the patient is made, so that without a login no patient is left in the table
    // that could not be sent.
    if (!Parts().Connector || !Parts().Connector->LoggedIn()) {
        if (Parts().Questions)
            Parts().Questions->ShowMessageModal(this, PatientEditUtils::NeuNichtVerbunden);
        return;
    }
    TPatient* patient = PatientEditUtils::NewPatient(*Parts().Patienten, Parts().Mandanten);
    // A copy of the ID, taken before the update goes out. Its handlers may change the table, so
    // from there on the patient is reached by ID and the pointer is not used again.
    const QByteArray id = patient->ID();
    // The last argument is the delete flag: false here for a new patient, true in RaiseDelete.
    if (MyEventHandler)
        MyEventHandler->UpdatePatient(this, patient, false);
    ChooseNewRow(id);
    // The update's handlers ran; the patient is looked up again.
    if (auto* row = static_cast<TPatient*>(RowOfID(id)); row && MyEventHandler)
        MyEventHandler->EditPatient(this, row);
    Later(200, [this] { UpdateView(); });
}

void TPatientenView::ShowItem(TVisibleCollectionItem* Row)
{
    // Without its row (deleted meanwhile) there is nothing to open.
    if (Row && MyEventHandler)
        MyEventHandler->EditPatient(this, static_cast<TPatient*>(Row));
}

void TPatientenView::AddSingleRowEntries(TVisibleCollectionItem* Row)
{
    // Row is used without a check, unlike in ShowItem, so the caller must pass an existing one.
    PopupHelper()->CreateMenuItem(QStringLiteral("Bearbeiten"), Row->ID(), "Bearbeiten",
                                  Icon(QStringLiteral("user")));
    PopupHelper()->CreateMenuItem(QStringLiteral("-"), {}, "0");
}

// Returns true once the caption is dealt with, even if NewPatient or ShowItem then had nothing to
// do. False means that the caption is none of this view's own.
bool TPatientenView::MemberAction(const QString& Caption)
{
    if (Caption == QStringLiteral("Neu")) {
        NewPatient();
        return true;
    }
    if (Caption.compare(QStringLiteral("Bearbeiten"), Qt::CaseInsensitive) == 0) {
        // ActiveRow may yield null when no row is active; ShowItem checks for that.
        ShowItem(ActiveRow());
        return true;
    }
    return false;
}

void TPatientenView::RaiseDelete(TVisibleCollectionItem* Row)
{
    if (MyEventHandler)
        MyEventHandler->UpdatePatient(this, static_cast<TPatient*>(Row), true);
}
