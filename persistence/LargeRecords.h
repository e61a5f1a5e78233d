#pragma once
// The record of a row with a large text (an order's free text) written and
// read without fresh memory as large as the text: on a virtual machine every
// page of fresh memory is a costly fault, so that a copy of a large text
// costs far more than the bytes it moves, and holds the event loop.
#include <QByteArray>
#include <QByteArrayView>

#include <vector>

class TStreamableCollectionItem;

namespace LargeRecords {

// Row.SaveToString() written into Room's memory instead of new memory: Room
// is not shared, its capacity takes the record, and its pages were touched
// beforehand (a slice per step), so that the record is written in one short
// step. What Room holds does not count. Empty when the row cannot be written.
// RecordStarts, when given, takes the start of every record in it (the row's
// own first), as a table's row cache keeps them.
QByteArray SaveIn(TStreamableCollectionItem& Row, QByteArray Room, QByteArrayView IgnoreClass = {},
                  std::vector<qint64>* RecordStarts = nullptr);

// Row.LoadFromString() for a record the caller hands over: the row's large
// texts keep Source's own bytes instead of copies of them. Source is left
// empty, unless it is shared (then it is read as ever).
bool LoadTaking(TStreamableCollectionItem& Row, QByteArray& Source, QByteArrayView IgnoreClass = {});

} // namespace LargeRecords
