#pragma once
// The identifiers of the rows a list model shows, top to bottom.
#include "client/model/TableListModel.h"

#include <QByteArrayList>

inline QByteArrayList ListedIDs(const TTableListModel& Model)
{
    QByteArrayList ids;
    for (int r = 0; r < Model.rowCount(); ++r)
        ids << Model.IDOfRow(r);
    return ids;
}
