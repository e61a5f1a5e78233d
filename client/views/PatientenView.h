#pragma once
// The page "Patienten": the site's own patients. "Neu" makes a patient, sends
// it and opens its editor; a double click or Enter opens the editor.
#include "client/views/ListViewBase.h"

class TPatient;
class TPatienten;
class TBefundJobs;
class TMandanten;

class TPatientenView : public TListViewBase
{
    Q_OBJECT

public:
    explicit TPatientenView(const TClientParts& Parts, QWidget* Parent = nullptr);

    // The columns "Pnr" to "Ver.-Nummer" of both patient lists.
    static QList<TListColumn> PatientColumns();
    // The text of a patient in one of those columns (the birth date as
    // "dd.mm.yyyy", empty when there is none).
    static QString PatientCellText(const TPatient& Patient, const TListColumn& Column);
    // "Aufträge: n" under "Geb.-Datum", "Befunde: n" under "Ver.-Nummer",
    // counted anew: both counts are look-ups.
    static QString PatientSecondLine(const TPatient& Patient, const TListColumn& Column,
                                     const std::function<int(const TPatient&)>& CountAuftraege,
                                     const TBefundJobs* Befunde);
    // The line after a delete question on the orders and results that name
    // the patients to be deleted (they stay, without their patient).
    static std::function<QString(const QList<const TVisibleCollectionItem*>&)>
    PatientLeftovers(std::function<int(const TPatient&)> CountOrders,
                     std::function<int(const TPatient&)> CountResults);

    // "Neu": the new patient goes to the service before its editor opens.
    void NewPatient();

protected:
    void ShowItem(TVisibleCollectionItem* Row) override;
    void AddSingleRowEntries(TVisibleCollectionItem* Row) override;
    bool MemberAction(const QString& Caption) override;
    void RaiseDelete(TVisibleCollectionItem* Row) override;
};
