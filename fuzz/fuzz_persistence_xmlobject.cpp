// Feeds arbitrary documents to the XML form's record and table readers. A read
// may refuse a document, but never crash, allocate beyond it or store half of
// it; what it accepts must write and read back to the same record. (A
// character that XML cannot hold, a control character or NUL, is left out
// when the record is written: such a record need only read back the same
// from then on.)
#include "persistence/StreamClassesCollections.h"
#include "persistence/XMLLib.h"

#include <cstdint>
#include <cstdlib>

namespace {

QUORVEX_ENUM(TFuzzXmlState, FuzzXmlStateA, FuzzXmlStateB, FuzzXmlStateC);

class TFuzzXmlAddress : public TStreamableClass
{
    QUORVEX_CLASS(TFuzzXmlAddress, TStreamableClass);

public:
    QString Street;
};

class TFuzzXmlRow : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TFuzzXmlRow, TVisibleCollectionItem);

public:
    explicit TFuzzXmlRow(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}
    QByteArray Reason;
    double Date = 0;
    TSet<TFuzzXmlState> States;
};

class TFuzzXmlRows : public TTypedCollection<TFuzzXmlRow>
{
    QUORVEX_CLASS(TFuzzXmlRows, TTypedCollection<TFuzzXmlRow>);
};

// One field of every kind the XML form carries, a narrow integer, and two
// contained records of one class.
class TFuzzXmlRecord : public TStreamableClass
{
    QUORVEX_CLASS(TFuzzXmlRecord, TStreamableClass);

public:
    QByteArray Text;
    QString Note;
    double Date = 0;
    qint16 Small = 0;
    qint64 Big = 0;
    bool Flag = false;
    TFuzzXmlState State = FuzzXmlStateA;
    std::unique_ptr<TFuzzXmlAddress> Home = std::make_unique<TFuzzXmlAddress>();
    std::unique_ptr<TFuzzXmlAddress> Work = std::make_unique<TFuzzXmlAddress>();
    std::unique_ptr<TFuzzXmlRows> Rows = std::make_unique<TFuzzXmlRows>();
};

} // namespace

QUORVEX_FIELDS(TFuzzXmlAddress)
{
    return {Field("Street", &TFuzzXmlAddress::Street)};
}

QUORVEX_FIELDS(TFuzzXmlRow)
{
    return {
        Field("Reason", &TFuzzXmlRow::Reason),
        Field("Date", &TFuzzXmlRow::Date),
        Field("States", &TFuzzXmlRow::States),
    };
}

QUORVEX_FIELDS(TFuzzXmlRows)
{
    return {};
}

QUORVEX_FIELDS(TFuzzXmlRecord)
{
    return {
        Field("Text", &TFuzzXmlRecord::Text),   Field("Note", &TFuzzXmlRecord::Note),
        Field("Date", &TFuzzXmlRecord::Date),   Field("Small", &TFuzzXmlRecord::Small),
        Field("Big", &TFuzzXmlRecord::Big),     Field("Flag", &TFuzzXmlRecord::Flag),
        Field("State", &TFuzzXmlRecord::State), Field("Home", &TFuzzXmlRecord::Home),
        Field("Work", &TFuzzXmlRecord::Work),   Field("Rows", &TFuzzXmlRecord::Rows),
    };
}

namespace {

bool Read(TFuzzXmlRecord& Record, TXMLLib& Doc, TXMLNode* Parent)
{
    return Record.LoadFromXML(&Doc, Parent->Nodes()->GetNode("TFuzzXmlRecord"));
}

bool Read(TFuzzXmlRows& Rows, TXMLLib& Doc, TXMLNode* Parent)
{
    return Rows.LoadFromXML(&Doc, Parent);
}

template <class T> QByteArray Write(T& Object, qsizetype* LeftOut = nullptr)
{
    TXMLLib written;
    TXMLNode* root = nullptr;
    written.CreatePathAndNode(QStringLiteral("F"), root);
    if (!Object.SaveToXML(&written, root))
        std::abort();
    const QByteArray text = written.ToString();
    if (LeftOut)
        *LeftOut = written.LeftOutCharacters();
    return text;
}

template <class T> bool ReadBack(T& Object, const QByteArray& Text)
{
    TXMLLib doc;
    return doc.LoadFromString(Text) && Read(Object, doc, doc.Root());
}

// The spare integers are read from a document but never written to one, so a
// record keeps them only in its binary form: they are set aside before the
// binary forms are compared.
void ClearSpares(TFuzzXmlRows& Rows)
{
    for (int i = 0; i < Rows.Count(); ++i) {
        TFuzzXmlRow* row = Rows.GetItem(i);
        row->SetIntegerA(0);
        row->SetIntegerB(0);
    }
}

void ClearSpares(TFuzzXmlRecord& Record)
{
    Record.SetInteger1(0);
    Record.Home->SetInteger1(0);
    Record.Work->SetInteger1(0);
    ClearSpares(*Record.Rows);
}

template <class T> void RoundTrip(const QByteArray& Input)
{
    TXMLLib doc;
    try {
        if (!doc.LoadFromString(Input))
            return;
    } catch (const std::exception&) {
        return;
    }
    // What a new record saves to, made once: a record that refused a
    // document must still save to it.
    static const QByteArray untouched = T().SaveToString();
    T first;
    if (!Read(first, doc, doc.Root())) {
        if (first.SaveToString() != untouched)
            std::abort(); // a refused document stored something
        return;
    }
    qsizetype leftOut = 0;
    QByteArray text = Write(first, &leftOut);
    T second;
    if (!ReadBack(second, text))
        std::abort();
    if (leftOut > 0 || text.contains('\0')) {
        text = Write(second);
        T third;
        if (!ReadBack(third, text) || third.SaveToString() != second.SaveToString())
            std::abort();
    } else {
        ClearSpares(first);
        if (second.SaveToString() != first.SaveToString())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    // The first byte picks the reader: a record below the root or a table.
    // The reader takes the input where it lies: it reads a range, as it does
    // from a memory stream, and no copy hides a read past its end.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(Data) + 1, qsizetype(Size - 1));
    if (Data[0] & 1)
        RoundTrip<TFuzzXmlRows>(input);
    else
        RoundTrip<TFuzzXmlRecord>(input);
    return 0;
}
