#pragma once
// The page "Aufträge": the lab orders received from senders, with the
// results and fetches of each order number in the second line.
#include "client/views/ListViewBase.h"

class TReceiveJobsView : public TListViewBase
{
    Q_OBJECT

public:
    explicit TReceiveJobsView(const TClientParts& Parts, QWidget* Parent = nullptr);

protected:
    void RaiseDelete(TVisibleCollectionItem* Row) override;
};
