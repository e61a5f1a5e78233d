#pragma once
// The page "Teilnehmer": the partner installations. A new participant and a
// deleted one reach the service at once (the main window opens the editor
// through the hub's EditTeilnehmer); "Verbindungstest" asks the main window
// to test the connection.
#include "client/views/ListViewBase.h"

class TTeilnehmerView : public TListViewBase
{
    Q_OBJECT

public:
    explicit TTeilnehmerView(const TClientParts& Parts, QWidget* Parent = nullptr);

    // "Neuer Teilnehmer".
    void NewTeilnehmer();

protected:
    void ShowItem(TVisibleCollectionItem* Row) override;
    void AddSingleRowEntries(TVisibleCollectionItem* Row) override;
    bool MemberAction(const QString& Caption) override;
    void RaiseDelete(TVisibleCollectionItem* Row) override;
};
