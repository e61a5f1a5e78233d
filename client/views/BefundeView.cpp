/*
 * Fixes the shared result list to its Befunde kind, adding nothing.
 */
#include "client/views/BefundeView.h"

TBefundeView::TBefundeView(const TClientParts& Parts, QWidget* Parent)
    : TBefundListView(Parts, Befunde, Parent)
{
}
