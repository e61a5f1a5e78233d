#pragma once
// The streamed form of the tables that clients load, shared by the clients
// loading a table at the same time: streaming a large table costs far more
// than sending it, and twenty clients logging in together each ask for every
// table within moments of each other.
#include <QByteArray>
#include <QHash>

#include <memory>

class TStreamableCollection;

class TSharedTableBytes
{
public:
    // The table's streamed form under Name: the bytes handed out before while
    // someone still holds them and the table has not changed since, else the
    // table streamed anew. Empty bytes for a missing table.
    std::shared_ptr<const QByteArray> Get(const QByteArray& Name, TStreamableCollection* Table);

private:
    struct TEntry
    {
        std::weak_ptr<const QByteArray> Bytes;
        const TStreamableCollection* Table = nullptr;
        // The table's own change count and row count when streamed.
        quint64 TableChanges = 0;
        int Rows = 0;
        // The process's change count when streamed, which alone tells of a
        // change inside a nested table's update bracket (the outer table
        // does not hear of it); only tables with nested tables need it.
        quint64 AllChanges = 0;
        bool Nested = false;
    };
    QHash<QByteArray, TEntry> FEntries;
};
