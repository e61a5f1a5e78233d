// Feeds arbitrary bytes to the table journal's reader as the journal file,
// and each record it accepts to the readers of parts, of deleted rows and of
// notes of saved files. A read may stop early, but never crash or allocate
// beyond its input; the records it accepts take exactly the bytes it says
// they do, and every part list, deletion or note it reads writes back to the
// very bytes it came from.
#include "persistence/TableJournal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The reader of the journal file takes its records from the file's bytes
    // through this entry point; read from memory, without a scratch file.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    std::vector<QByteArray> records;
    const qint64 valid = TTableJournal::ReadRecords(bytes, records);
    qint64 framed = 0;
    for (const QByteArray& record : records) {
        framed += 12 + record.size();
        TTableJournal::TParts parts;
        if (TTableJournal::Unpack(record, parts) && TTableJournal::Pack(parts) != record)
            abort();
        for (const auto& part : parts) {
            quint8 table = 0;
            QByteArray id;
            if (TTableJournal::ReadDeletion(part, table, id) &&
                (TTableJournal::DeletionPart(table, id) != part || table >= TTableJournal::DeletionFlag))
                abort();
        }
        TTableJournal::TSavedFile saved;
        if (TTableJournal::UnpackSavedFile(record, saved) && TTableJournal::PackSavedFile(saved) != record)
            abort();
    }
    if (framed != valid || valid > qint64(Size))
        abort();
    return 0;
}
