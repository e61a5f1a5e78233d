#pragma once
// The page "Verbindungen": the log of partner connections, newest first.
#include "client/views/ListViewBase.h"

class TConnectionsView : public TListViewBase
{
    Q_OBJECT

public:
    explicit TConnectionsView(const TClientParts& Parts, QWidget* Parent = nullptr);

protected:
    void RaiseDelete(TVisibleCollectionItem* Row) override;
};
