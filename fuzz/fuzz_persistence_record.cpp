// Feeds arbitrary bytes to the record and table readers. A read may fail, but
// never crash or allocate beyond its input; what it accepts must save and load
// again to the same bytes.
#include "persistence/StreamClassesCollections.h"

#include <QBuffer>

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

template <class T> void RoundTrip(const QByteArray& Input)
{
    T first;
    if (!first.LoadFromString(Input))
        return;
    const QByteArray saved = first.SaveToString();
    T second;
    if (!second.LoadFromString(saved) || second.SaveToString() != saved)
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
        RoundTrip<TFuzzRows>(input);
    else
        RoundTrip<TFuzzRecord>(input);
    return 0;
}
