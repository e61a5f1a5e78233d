// Feeds arbitrary bytes to the table journal's reader as the journal file,
// and each record it accepts to the readers of parts and of notes of saved
// files. A read may stop early, but never crash or allocate beyond its input;
// what it accepts, and what it leaves out, add up to the file, and every part
// list or note it reads writes back to the very record it came from.
#include "persistence/TableJournal.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("Rows.journal"));
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        if (file.write(reinterpret_cast<const char*>(Data), qint64(Size)) != qint64(Size))
            abort();
    }
    TTableJournal journal(name);
    std::vector<QByteArray> records;
    if (!journal.Read(records))
        abort();
    qint64 framed = 0;
    for (const QByteArray& record : records) {
        framed += 12 + record.size();
        TTableJournal::TParts parts;
        if (TTableJournal::Unpack(record, parts) && TTableJournal::Pack(parts) != record)
            abort();
        TTableJournal::TSavedFile saved;
        if (TTableJournal::UnpackSavedFile(record, saved) && TTableJournal::PackSavedFile(saved) != record)
            abort();
    }
    if (framed + journal.IgnoredBytes() != qint64(Size) || journal.RecordCount() != qint64(records.size()))
        abort();
    return 0;
}
