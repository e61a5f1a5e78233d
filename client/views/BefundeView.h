#pragma once
// The page "Befunde": the results this site took from its information system
// and keeps for the practices that sent the orders; a fetched result can be
// let be fetched again.
#include "client/views/BefundListView.h"

class TBefundeView : public TBefundListView
{
    Q_OBJECT

public:
    explicit TBefundeView(const TClientParts& Parts, QWidget* Parent = nullptr);
};
