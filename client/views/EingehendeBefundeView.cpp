/*
 * Fixes the shared result list to its EingehendeBefunde kind, adding nothing.
 */
#include "client/views/EingehendeBefundeView.h"

TEingehendeBefundeView::TEingehendeBefundeView(const TClientParts& Parts, QWidget* Parent)
    : TBefundListView(Parts, EingehendeBefunde, Parent)
{
}
