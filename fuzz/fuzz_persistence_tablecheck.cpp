// Feeds arbitrary bytes as a table file and its check file to the load of a
// damaged table: the check's reader, the search for intact rows and the
// reading of rows one by one, framed by the check or by the rows' own end
// positions. Nothing may crash or read outside the bytes; every check it
// accepts writes back to the very bytes it came from, and the rows it keeps
// save to a table whose own check finds every row intact.
#include "messaging/PatientenTblUtils.h"
#include "persistence/TableFileCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The first two bytes: the size of the check's bytes, which follow; the
    // rest is the table file.
    if (Size < 2)
        return 0;
    const size_t checkSize = std::min<size_t>(Data[0] | (size_t(Data[1]) << 8), Size - 2);
    const QByteArray checkBytes(reinterpret_cast<const char*>(Data) + 2, qsizetype(checkSize));
    const QByteArray table(reinterpret_cast<const char*>(Data) + 2 + checkSize,
                           qsizetype(Size - 2 - checkSize));

    TableFileCheck::TCheck check;
    const bool checked = TableFileCheck::Unpack(checkBytes, check);
    if (checked && TableFileCheck::Pack(check) != checkBytes)
        abort();
    TPatienten patients;
    int lost = 0;
    TStreamableCollection::TRows rows;
    if (checked) {
        int altered = 0;
        const TStreamableCollection::TSpans spans = TableFileCheck::IntactRows(table, check, altered);
        if (spans.size() + size_t(altered) != check.Rows.size())
            abort();
        rows = patients.SalvageRows(table, &spans, lost);
        if (rows.size() + size_t(lost) != spans.size())
            abort();
    } else {
        rows = patients.SalvageRows(table, nullptr, lost);
    }
    patients.ReplaceRows(std::move(rows));

    const QByteArray saved = patients.SaveToString();
    TableFileCheck::TSummer summer;
    summer.Add(saved);
    const TableFileCheck::TCheck own = summer.Result({});
    TableFileCheck::TCheck again;
    if (own.Rows.size() != size_t(patients.Count()) ||
        !TableFileCheck::Unpack(TableFileCheck::Pack(own), again) || again.Rows != own.Rows ||
        again.Written != own.Written)
        abort();
    int altered = -1;
    if (TableFileCheck::IntactRows(saved, own, altered).size() != own.Rows.size() || altered != 0)
        abort();
    return 0;
}
