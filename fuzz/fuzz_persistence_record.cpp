// Feeds arbitrary bytes to the record and table readers. A read may fail, but
// never crash or allocate beyond its input; what it accepts must be the record
// its bytes declare, and save and load again to the same record and bytes.
#include "persistence/StreamClassesCollections.h"

#include <QBuffer>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

QUORVEX_ENUM(TFuzzState, FuzzStateA, FuzzStateB, FuzzStateC);

class TFuzzRow : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TFuzzRow, TVisibleCollectionItem);

public:
    explicit TFuzzRow(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}
    QString Note;
    double Date = 0;
};

class TFuzzRows : public TTypedCollection<TFuzzRow>
{
    QUORVEX_CLASS(TFuzzRows, TTypedCollection<TFuzzRow>);
};

// Starts like the format's worked example (Integer1, a text, a flag, a nested
// record), then one field of every other kind.
class TFuzzRecord : public TStreamableClass
{
    QUORVEX_CLASS(TFuzzRecord, TStreamableClass);

public:
    QByteArray Text;
    bool Flag = false;
    std::unique_ptr<TStreamableClass> Child = std::make_unique<TStreamableClass>();
    QString Note;
    double Date = 0;
    qint64 Big = 0;
    TFuzzState State = FuzzStateA;
    TSet<TFuzzState> States;
    QStringList Lines;
    QBuffer Bytes;
    std::unique_ptr<TFuzzRows> Rows = std::make_unique<TFuzzRows>();
};

} // namespace

QUORVEX_FIELDS(TFuzzRow)
{
    return {Field("Note", &TFuzzRow::Note), Field("Date", &TFuzzRow::Date)};
}

QUORVEX_FIELDS(TFuzzRows)
{
    return {};
}

QUORVEX_FIELDS(TFuzzRecord)
{
    return {
        Field("Text", &TFuzzRecord::Text),   Field("Flag", &TFuzzRecord::Flag),
        Field("Child", &TFuzzRecord::Child), Field("Note", &TFuzzRecord::Note),
        Field("Date", &TFuzzRecord::Date),   Field("Big", &TFuzzRecord::Big),
        Field("State", &TFuzzRecord::State), Field("States", &TFuzzRecord::States),
        Field("Lines", &TFuzzRecord::Lines), Field("Bytes", &TFuzzRecord::Bytes),
        Field("Rows", &TFuzzRecord::Rows),
    };
}

namespace {

qint32 Int32At(const QByteArray& Bytes, qint64 Position)
{
    return qFromLittleEndian<qint32>(Bytes.constData() + Position);
}

// Where the record at Position says it ends; -1 when it cannot be right: a
// record takes at least its own four bytes and lies inside the input.
qint64 RecordEnd(const QByteArray& Bytes, qint64 Position)
{
    if (Position < 0 || Position + 4 > Bytes.size())
        return -1;
    const qint64 end = Int32At(Bytes, Position);
    return end >= Position + 4 && end <= Bytes.size() ? end : -1;
}

// Where a read of the input has to stop when it loads: at the end the record
// declares, or after the table's last row (rows of this table hold no nested
// records, so each row's end is the next one's start).
qint64 ExpectedEnd(const QByteArray& Bytes, bool Table)
{
    if (!Table)
        return RecordEnd(Bytes, 0);
    if (Bytes.size() < 4)
        return -1;
    qint64 position = 4;
    for (qint32 row = 0, count = Int32At(Bytes, 0); row < count && position >= 0; ++row)
        position = RecordEnd(Bytes, position);
    return position;
}

// A record that loads is the record its bytes declare: the read stops at its
// end; saved, it loads back to the same record, which saves to the same bytes.
template <class T> void RoundTrip(const QByteArray& Input, bool Table)
{
    const qint64 expected = ExpectedEnd(Input, Table);
    T first;
    QBuffer input;
    input.setData(Input);
    input.open(QIODevice::ReadOnly);
    if (!first.LoadFromStream(input))
        return;
    if (expected < 0 || input.pos() != expected)
        std::abort();
    const QByteArray saved = first.SaveToString();
    T second;
    if (saved.isEmpty() || !second.LoadFromString(saved) || second.SaveToString() != saved)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    // The first byte picks the reader: a single record or a table.
    const QByteArray input(reinterpret_cast<const char*>(Data) + 1, qsizetype(Size - 1));
    if (Data[0] & 1)
        RoundTrip<TFuzzRows>(input, true);
    else
        RoundTrip<TFuzzRecord>(input, false);
    return 0;
}
