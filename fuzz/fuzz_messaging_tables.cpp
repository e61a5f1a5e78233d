// Feeds arbitrary bytes as a pushed row to the merge of every table, as a
// client or a partner would send them. A merge may refuse the bytes, never
// crash; a merged table must save and load again to the same bytes, and a
// refused merge must leave the table as it was.
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

template <class Table> void Merge(const QByteArray& Bytes)
{
    Table table;
    table.Add(); // a row the pushed one may update
    const QByteArray before = table.SaveToString();
    bool added = false;
    if (!table.MergeBytes(Bytes, added)) {
        if (table.SaveToString() != before || added)
            std::abort();
        return;
    }
    const QByteArray saved = table.SaveToString();
    // Read as a file load reads it: from a copy of the bytes of its own.
    QBuffer buffer;
    buffer.setData(QByteArray(saved.constData(), saved.size()));
    buffer.open(QIODevice::ReadOnly);
    Table again;
    const bool loaded = again.LoadFromStream(buffer);
    if (!loaded || again.SaveToString() != saved || again.Count() != 1 + int(added))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    // First byte: the table; the rest: the pushed row.
    const QByteArray bytes(reinterpret_cast<const char*>(Data) + 1, qsizetype(Size - 1));
    switch (Data[0] % 9) {
    case 0:
        Merge<TMandanten>(bytes);
        break;
    case 1:
        Merge<TUsers>(bytes);
        break;
    case 2:
        Merge<TTeilnehmers>(bytes);
        break;
    case 3:
        Merge<TPersonen>(bytes);
        break;
    case 4:
        Merge<TPatienten>(bytes);
        break;
    case 5:
        Merge<TSendJobs>(bytes);
        break;
    case 6:
        Merge<TReceiveJobs>(bytes);
        break;
    case 7:
        Merge<TBefundJobs>(bytes);
        break;
    default:
        Merge<TConnections>(bytes);
        break;
    }
    return 0;
}
