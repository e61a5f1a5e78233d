#pragma once
// The page "Patienten der Einsender": the patients of received orders, with
// their practice and doctor by name (sorted by that name).
#include "client/views/ListViewBase.h"

class TReceiverPatientenView : public TListViewBase
{
    Q_OBJECT

public:
    explicit TReceiverPatientenView(const TClientParts& Parts, QWidget* Parent = nullptr);

protected:
    void RaiseDelete(TVisibleCollectionItem* Row) override;
};
