#pragma once
// The page "Einsender": the practices that sent orders here, with their
// doctors and their number of received orders in the second line.
#include "client/views/ListViewBase.h"

class TReceiverMandantenView : public TListViewBase
{
    Q_OBJECT

public:
    explicit TReceiverMandantenView(const TClientParts& Parts, QWidget* Parent = nullptr);

protected:
    void RaiseDelete(TVisibleCollectionItem* Row) override;
};
