#pragma once
// The page "EingehendeBefunde" (caption "Befunde"): the results this site
// fetched from its participants for its own orders.
#include "client/views/BefundListView.h"

class TEingehendeBefundeView : public TBefundListView
{
    Q_OBJECT

public:
    explicit TEingehendeBefundeView(const TClientParts& Parts, QWidget* Parent = nullptr);
};
