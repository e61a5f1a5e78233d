#include "persistence/StreamClasses.h"

#include "core/StreamUtils.h"
#include "persistence/PersistentChanges.h"
#include "persistence/StreamClassesCollections.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/StreamClassesSupport.h"
#include "platform/CodePage.h"
#include "platform/LargePages.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace StreamClassesSupport;
using StreamClassesRecordIO::TRecordReader;
using StreamClassesRecordIO::TRecordWriter;

namespace {

using StreamUtils::EStreamError;

bool SameName(QByteArrayView A, QByteArrayView B)
{
    return !B.isEmpty() && A.compare(B, Qt::CaseInsensitive) == 0;
}

QByteArray Decimal(qint64 Value)
{
    return QByteArray::number(Value);
}

QByteArray LinesToAnsi(const QStringList& Lines)
{
    QString text;
    for (const QString& line : Lines)
        text += line + QLatin1String("\r\n");
    return CodePage::UnicodeToAnsi(text);
}

// Lines end at CR LF, CR or LF; a break at the very end adds no empty line.
QStringList AnsiToLines(const QByteArray& Bytes)
{
    const QString text = CodePage::AnsiToUnicode(Bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QByteArray BufferContent(QBuffer& Buffer)
{
    if (Buffer.isOpen())
        Buffer.seek(Buffer.size());
    return Buffer.data();
}

// ---------------------------------------------------------------------------
// Reading: a record is first read completely into pending values, checked on
// the way, and only then stored through the setters. A damaged record thus
// never leaves an object half overwritten. An object that nobody sees yet (a
// row being read into a table, which throws all its new rows away when one is
// refused) takes its values through the setters as they are read: a table
// load then costs no second pass over every field of every row.

// A record's reading refuses damaged input with a status rather than a throw:
// damaged input is ordinary (a peer's frame, a file of an older version), and
// a throw per refused record is what the sanitizers make expensive. Streams
// other than memory ones may still raise their read errors. Record is null
// when the values go straight into Instance; Newer tells that the record was
// longer than Instance's fields.
bool ParseRecord(TPersistent* Instance, TRecordReader& F, QByteArrayView IgnoreClass, qint64 Limit,
                 TPendingRecord* Record, const TPersistent* Model, bool& Newer);

// What a field's reading came to: read, refused for the reason given, or
// refused and reported already (a nested record or a table).
enum class TFieldRead { Read, Refused, Reported };

TFieldRead Refuse(std::string& Why, std::string Text)
{
    Why = std::move(Text);
    return TFieldRead::Refused;
}

// The text of the stream's own read error, at the reader's position.
std::string ReadErrorText(const TRecordReader& F)
{
    return "Stream-Lesefehler an Position " + std::to_string(qint32(F.Pos()));
}

TFieldRead ReadError(const TRecordReader& F, std::string& Why)
{
    return Refuse(Why, ReadErrorText(F));
}

// The kinds a record holds as a number of fixed size.
bool IsNumberKind(TTypeKind Kind)
{
    return Kind == tkInteger || Kind == tkEnumeration || Kind == tkSet || Kind == tkInt64 || Kind == tkFloat;
}

// The kinds a record holds a value for; events and the like are not in it.
bool InRecord(TTypeKind Kind)
{
    switch (Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet:
    case tkInt64:
    case tkFloat:
    case tkUString:
    case tkClass:
        return true;
    default:
        return IsAnsiTextKind(Kind);
    }
}

// A pending value of Field, filled in by the caller.
TPendingValue& Pending(TPendingRecord& Record, const TFieldInfo& Field)
{
    TPendingValue& value = Record.Values.emplace_back();
    value.Field = &Field;
    return value;
}

// Model: an object of Instance's class whose stored texts a read text equal
// to them shares (Instance itself when there is no other).
TFieldRead ParseField(TPersistent* Instance, const TFieldInfo& Field, TRecordReader& F,
                      QByteArrayView IgnoreClass, qint64 End, TPendingRecord* Record,
                      const TPersistent& Model, std::string& Why)
{
    if (!InRecord(Field.Kind))
        return TFieldRead::Read;
    const TFieldAccessor& access = Field.Accessor();
    switch (Field.Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet: {
        qint32 ord = 0;
        if (!F.TryReadInteger(ord))
            return ReadError(F, Why);
        if (Record ? !access.OrdInRange(ord) : !access.LoadOrd(*Instance, ord))
            return Refuse(Why, "Wert " + std::to_string(ord) + " ausserhalb des Wertebereichs");
        if (Record)
            Pending(*Record, Field).Ord = ord;
        return TFieldRead::Read;
    }
    case tkInt64: {
        qint64 ord = 0;
        if (!F.TryReadInt64(ord))
            return ReadError(F, Why);
        if (Record)
            Pending(*Record, Field).Ord = ord;
        else
            access.SetOrd(*Instance, ord);
        return TFieldRead::Read;
    }
    case tkFloat: {
        double value = 0;
        if (!F.TryReadDouble(value))
            return ReadError(F, Why);
        if (Record)
            Pending(*Record, Field).Float = value;
        else
            access.SetFloat(*Instance, value);
        return TFieldRead::Read;
    }
    case tkUString: {
        QString text;
        if (!F.ReadUnicodeString(text))
            return ReadError(F, Why);
        if (Record)
            Pending(*Record, Field).Text = std::move(text);
        else
            access.TakeText(*Instance, std::move(text));
        return TFieldRead::Read;
    }
    case tkClass:
        break;
    default: {
        QByteArray text;
        if (!F.ReadAnsiString(text, access.AnsiRef(Model)))
            return ReadError(F, Why);
        if (Record)
            Pending(*Record, Field).Ansi = std::move(text);
        else
            access.TakeAnsi(*Instance, std::move(text));
        return TFieldRead::Read;
    }
    }

    if (SameName(Field.Name, IgnoreClass))
        return TFieldRead::Read;
    const TObjectRef ref = access.GetObject(*Instance);
    TStreamableCollection* collection = nullptr;
    TStreamableClass* streamable = nullptr;
    const THeld held = Classify(ref, collection, streamable);
    if (held == THeld::None || held == THeld::Other)
        return TFieldRead::Read;
    TPendingObject* object = nullptr;
    if (Record) {
        TPendingValue& value = Pending(*Record, Field);
        value.Object = std::make_unique<TPendingObject>();
        object = value.Object.get();
    }
    switch (held) {
    case THeld::Lines: {
        QByteArray text;
        if (!F.ReadAnsiString(text))
            return ReadError(F, Why);
        if (object) {
            object->Lines = ref.Lines;
            object->LinesValue = AnsiToLines(text);
        } else {
            *ref.Lines = AnsiToLines(text);
        }
        break;
    }
    case THeld::Bytes: {
        qint32 count = 0;
        if (!F.TryReadInteger(count) || count < 0 || count > F.Size() - F.Pos())
            return ReadError(F, Why);
        QByteArray bytes;
        if (!F.ReadBytes(count, bytes))
            return ReadError(F, Why);
        if (object) {
            object->Bytes = ref.Bytes;
            object->BytesValue = std::move(bytes);
        } else {
            SetBufferContent(*ref.Bytes, bytes);
        }
        break;
    }
    case THeld::Collection: {
        // Rows read themselves from the stream.
        bool ok = false;
        TStreamableCollection::TRows rows = collection->ReadRows(F.Device(), ok);
        F.Resume();
        if (!ok)
            return TFieldRead::Reported;
        if (object) {
            object->Collection = collection;
            object->Rows = std::move(rows);
        } else {
            collection->ReplaceRows(std::move(rows));
        }
        break;
    }
    case THeld::Streamable: {
        const TPersistent* nestedModel = streamable;
        if (&Model != Instance) {
            TStreamableCollection* modelCollection;
            TStreamableClass* modelStreamable;
            if (Classify(access.GetObject(Model), modelCollection, modelStreamable) == THeld::Streamable)
                nestedModel = modelStreamable;
        }
        bool newer = false;
        if (object) {
            object->Nested = std::make_unique<TPendingRecord>();
            if (!ParseRecord(streamable, F, {}, End, object->Nested.get(), nestedModel, newer))
                return TFieldRead::Reported;
            object->Nested->Newer = newer;
        } else {
            if (!ParseRecord(streamable, F, {}, End, nullptr, nestedModel, newer))
                return TFieldRead::Reported;
            if (newer)
                MarkNewer(streamable);
        }
        break;
    }
    case THeld::None:
    case THeld::Other:
        break;
    }
    return TFieldRead::Read;
}

// References to one shared text taken in bulk for a table load (see
// TTableRead): Left of them are not handed out yet.
struct TShareReserve
{
    QArrayData* Data = nullptr;
    qint32 Left = 0;
    bool Listed = false;
};

// The reserves holding references, and how many table reads are under way.
thread_local std::vector<TShareReserve*> HeldReserves;
thread_local int TableReads = 0;

// Gives back what the reserve holds; the data is freed when those were its
// last references.
void GiveBack(TShareReserve& Reserve)
{
    if (Reserve.Left > 0) {
        // All but one go at once and cannot be the last; the last one goes
        // as a text's would, freeing the data when nothing else holds it.
        if (Reserve.Left > 1)
            Reserve.Data->ref_.fetchAndSubOrdered(Reserve.Left - 1);
        QByteArray last{
            QByteArray::DataPointer(static_cast<QTypedArrayData<char>*>(Reserve.Data), nullptr, 0)};
    }
    Reserve.Data = nullptr;
    Reserve.Left = 0;
}

// The block the rows of a table read copy their texts into, so that a row's
// texts cost no allocation of their own; Left bytes of it are free from Next
// on. The read holds one reference to it until the block is used up or the
// read ends.
struct TTextBlock
{
    QArrayData* Data = nullptr;
    char* Next = nullptr;
    qsizetype Left = 0;
};

thread_local constinit TTextBlock TextBlock;

// A kept text keeps its whole block, so a read starts with small blocks; each
// block of the read is twice the one before, up to large ones, so that the
// texts of a large table go into few blocks that can be had in large pages
// (fresh memory is faulted in page by page), and no block is more than twice
// the texts read before it.
constexpr qsizetype TextBlockSize = 16 * 1024 - 64;
constexpr qsizetype LargeTextBlockSize = 8 * 1024 * 1024 - 64;
thread_local constinit qsizetype NextTextBlockSize = TextBlockSize;

// Drops the read's reference to the block, freeing it when no text holds it.
void LeaveTextBlock()
{
    if (TextBlock.Data)
        QByteArray last{
            QByteArray::DataPointer(static_cast<QTypedArrayData<char>*>(TextBlock.Data), nullptr, 0)};
    TextBlock = {};
}

// Count bytes of the block for a row's texts, a new block when they do not fit.
char* TakeFromTextBlock(qsizetype Count)
{
    if (TextBlock.Left < Count) {
        LeaveTextBlock();
        const qsizetype size = std::max(NextTextBlockSize, Count);
        NextTextBlockSize = std::min(2 * NextTextBlockSize + 64, LargeTextBlockSize);
        QByteArray block(size, Qt::Uninitialized);
        QByteArray::DataPointer& held = block.data_ptr();
        LargePages::Advise(held.data(), size_t(size));
        held.d_ptr()->ref_.ref();
        TextBlock = {held.d_ptr(), held.data(), size};
    }
    char* taken = TextBlock.Next;
    TextBlock.Next += Count;
    TextBlock.Left -= Count;
    return taken;
}

// A block the objects made by a table read are cut from. Every object in it
// holds one reference, and so does the read while it cuts from it: the
// block is freed when the last of them is gone, whichever it is.
struct alignas(16) TObjectBlock
{
    std::atomic<qint64> Refs;
    std::size_t Size;
    // Aligned to large pages, so that every one of them can be had.
    bool Aligned;
};

// In front of every object made through TPersistent's operator new: its
// block, null for one from the heap.
struct alignas(16) TObjectHeader
{
    TObjectBlock* Block;
};

// Blocks grow like the text blocks, so that a small table takes little and a
// large one mostly blocks that can be had in large pages; objects beyond
// MaxBlockObject come from the heap.
constexpr std::size_t ObjectBlockSize = 32 * 1024;
constexpr std::size_t LargeObjectBlockSize = 8 * 1024 * 1024;
constexpr std::size_t MaxBlockObject = 4096;

struct TObjectCursor
{
    TObjectBlock* Block = nullptr;
    std::byte* Next = nullptr;
    std::size_t Left = 0;
    std::size_t NextSize = ObjectBlockSize;
};

thread_local constinit TObjectCursor ObjectCursor;

void ReleaseObjectBlock(TObjectBlock* Block) noexcept
{
    if (Block->Refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const std::size_t size = Block->Size;
    const bool aligned = Block->Aligned;
    ASAN_UNPOISON_MEMORY_REGION(Block, size);
    Block->~TObjectBlock();
    if (aligned)
        ::operator delete(Block, std::align_val_t(LargePages::PageSize()));
    else
        ::operator delete(Block);
}

// Ends the read's cutting from its block.
void LeaveObjectBlock() noexcept
{
    if (TObjectBlock* block = std::exchange(ObjectCursor.Block, nullptr))
        ReleaseObjectBlock(block);
    ObjectCursor.Next = nullptr;
    ObjectCursor.Left = 0;
}

// Room for Count bytes (a multiple of 16) in the read's block, a new block
// when they do not fit. The rest of a block stays poisoned under the address
// sanitizer until it is handed out, and every object is again once it is
// freed, so that a use of it or of a block freed too soon is still reported.
std::byte* TakeFromObjectBlock(std::size_t Count)
{
    if (ObjectCursor.Left < Count) {
        LeaveObjectBlock();
        const std::size_t size = ObjectCursor.NextSize;
        ObjectCursor.NextSize = std::min(2 * size, LargeObjectBlockSize);
        const std::size_t page = LargePages::PageSize();
        const bool aligned = size >= 2 * page;
        void* room = aligned ? ::operator new(size, std::align_val_t(page)) : ::operator new(size);
        LargePages::Advise(room, size);
        ObjectCursor.Block = new (room) TObjectBlock{1, size, aligned};
        ObjectCursor.Next = static_cast<std::byte*>(room) + sizeof(TObjectBlock);
        ObjectCursor.Left = size - sizeof(TObjectBlock);
        ASAN_POISON_MEMORY_REGION(ObjectCursor.Next, ObjectCursor.Left);
    }
    std::byte* taken = ObjectCursor.Next;
    ObjectCursor.Next += Count;
    ObjectCursor.Left -= Count;
    ObjectCursor.Block->Refs.fetch_add(1, std::memory_order_relaxed);
    ASAN_UNPOISON_MEMORY_REGION(taken, Count);
    return taken;
}

// Fills Reserve with references to Data, giving back what it held.
void RefillReserve(TShareReserve& Reserve, QArrayData* Data)
{
    GiveBack(Reserve);
    constexpr qint32 batch = 4096;
    Data->ref_.fetchAndAddRelaxed(batch);
    Reserve.Data = Data;
    Reserve.Left = batch;
    if (!Reserve.Listed) {
        HeldReserves.push_back(&Reserve);
        Reserve.Listed = true;
    }
}

// Value := Shared, taking the reference from Reserve during a table read.
// Inline: a column repeating one text takes this path for nearly every row.
Q_ALWAYS_INLINE void ShareText(QByteArray& Value, const QByteArray& Shared, TShareReserve& Reserve,
                               bool InTableRead)
{
    QByteArray::DataPointer& shared = const_cast<QByteArray&>(Shared).data_ptr();
    QArrayData* data = shared.d_ptr();
    if (!data || !InTableRead) {
        Value = Shared;
        return;
    }
    if (Reserve.Data != data || Reserve.Left == 0)
        RefillReserve(Reserve, data);
    --Reserve.Left;
    Value = QByteArray(QByteArray::DataPointer(shared.d_ptr(), shared.data(), shared.size));
}

// The 8-bit texts of one row read into a new object that no earlier row
// shares (identifiers, order numbers, names). Each is kept as its place in the
// read bytes until the row's record is read, then all are copied into one
// shared text: each becomes a QByteArray over its own part of it, ended by a
// zero byte as every QByteArray is. A row's texts then cost one allocation
// instead of one each; a text kept after its row keeps only that row's texts'
// bytes. Changing a text copies it first, as for any shared text.
//
// A record's nested records give their texts to the same room; rows of a
// table held by the row have rooms of their own (such a table may throw its
// rows away before the row's room is filled).
class TRowTexts
{
public:
    // Only for a record read from memory that stays unchanged until the room
    // is filled.
    TRowTexts() : FOuter(std::exchange(Current, this)) {}
    ~TRowTexts()
    {
        Fill();
        Current = FOuter;
    }
    TRowTexts(const TRowTexts&) = delete;
    TRowTexts& operator=(const TRowTexts&) = delete;

    // The room of the row being read on this thread, if any.
    static TRowTexts* Active() { return Current; }

    // Member is to hold the Count (> 0) bytes at Text.
    void Defer(QByteArray& Member, const char* Text, qint32 Count)
    {
        // A row with more such texts than places takes the rest one by one.
        if (FCount == MaxPlaces) {
            Member = QByteArray(Text, Count);
            return;
        }
        FPlaces[FCount++] = {&Member, Text, Count};
        FBytes += qsizetype(Count) + 1;
    }

private:
    struct TPlace
    {
        QByteArray* Member;
        const char* Text;
        qint32 Count;
    };

    void Fill()
    {
        if (FCount == 0)
            return;
        // Inside a table read the texts go into the read's current block;
        // a row of large texts, or a record read alone, takes a room of its
        // own.
        if (TableReads > 0 && FBytes <= TextBlockSize / 8) {
            char* next = TakeFromTextBlock(FBytes);
            Place(TextBlock.Data, next);
        } else if (FCount == 1) {
            *FPlaces[0].Member = QByteArray(FPlaces[0].Text, FPlaces[0].Count);
        } else {
            QByteArray room(FBytes, Qt::Uninitialized);
            QByteArray::DataPointer& shared = room.data_ptr();
            // The room's own reference goes with it.
            Place(shared.d_ptr(), shared.data());
        }
        FCount = 0;
    }

    // Copies the texts to Next on in Data and makes each member a text over
    // its copy, taking one reference per text at once.
    void Place(QArrayData* Data, char* Next)
    {
        Data->ref_.fetchAndAddRelaxed(FCount);
        auto* typed = static_cast<QTypedArrayData<char>*>(Data);
        for (int i = 0; i < FCount; ++i) {
            const TPlace& place = FPlaces[i];
            std::memcpy(Next, place.Text, size_t(place.Count));
            Next[place.Count] = '\0';
            *place.Member = QByteArray(QByteArray::DataPointer(typed, Next, place.Count));
            Next += place.Count + 1;
        }
    }

    static constexpr int MaxPlaces = 64;
    // Constant-initialized, so its use costs no initialization check.
    static thread_local TRowTexts* Current;

    TRowTexts* FOuter;
    int FCount = 0;
    qsizetype FBytes = 0;
    TPlace FPlaces[MaxPlaces];
};

thread_local constinit TRowTexts* TRowTexts::Current = nullptr;

// How a field is read into a new object: straight into its data member, or
// (None) through its accessor.
struct TDirectField
{
    TStoredType Type = TStoredType::None;
    std::ptrdiff_t Offset = 0;
    std::ptrdiff_t Cleared = -1; // a flag the field's setter clears
    TShareReserve Reserve;       // for an 8-bit text
    // How many fields from this one on are numbers of this type without a
    // flag to clear: a form's dozens of yes/no fields are read in one loop
    // instead of one dispatch each.
    qint32 Run = 0;
    // How many of those lie one after the other in the object, as fields
    // declared together do: their loop needs no offsets and is vectorized.
    qint32 Packed = 0;
};

// The size of a number member of that type.
constexpr std::ptrdiff_t StoredSize(TStoredType Type)
{
    switch (Type) {
    case TStoredType::Bool:
        return sizeof(bool);
    case TStoredType::Int32:
        return sizeof(qint32);
    case TStoredType::Int64:
        return sizeof(qint64);
    case TStoredType::Double:
        return sizeof(double);
    default:
        return 0;
    }
}

// The direct reads of a class's persisted fields, in record order; null when
// Instance is not of the very type the class's first object read had (a class
// without a description of its own shares its parent's fields but not its
// layout). Found once per class: a table load asks per record.
std::vector<TDirectField>* DirectFields(const TPersistent& Instance,
                                        const std::vector<const TFieldInfo*>& Fields)
{
    struct TEntry
    {
        const TClassInfo* Class;
        const std::type_info* Type;
        std::vector<TDirectField> Fields;
    };
    thread_local std::vector<std::unique_ptr<TEntry>> entries;
    // A table load asks for one class row after row.
    thread_local TEntry* last = nullptr;
    const TClassInfo* cls = &Instance.ClassInfo();
    const std::type_info& type = typeid(Instance);
    if (last && last->Class == cls && last->Type == &type)
        return &last->Fields;
    for (const auto& entry : entries) {
        if (entry->Class != cls)
            continue;
        if (entry->Type != &type && *entry->Type != type)
            return nullptr;
        last = entry.get();
        return &entry->Fields;
    }
    auto entry = std::make_unique<TEntry>(TEntry{cls, &type, {}});
    entry->Fields.reserve(Fields.size());
    for (const TFieldInfo* field : Fields) {
        TDirectField direct;
        direct.Type = field->Accessor().StoredMember(Instance, direct.Offset, direct.Cleared);
        // The record form follows the declared kind, which may differ from
        // the member's type (a text stored in the other width).
        const bool fits = [&] {
            switch (direct.Type) {
            case TStoredType::Bool:
                return field->Kind == tkEnumeration;
            case TStoredType::Int32:
                return field->Kind == tkInteger;
            case TStoredType::Int64:
                return field->Kind == tkInt64;
            case TStoredType::Double:
                return field->Kind == tkFloat;
            case TStoredType::Ansi:
                return IsAnsiTextKind(field->Kind);
            case TStoredType::Text:
                return field->Kind == tkUString;
            case TStoredType::None:
                break;
            }
            return false;
        }();
        if (!fits)
            direct = {};
        entry->Fields.push_back(direct);
    }
    std::vector<TDirectField>& direct = entry->Fields;
    for (size_t i = direct.size(); i-- > 0;) {
        const TStoredType type = direct[i].Type;
        const bool number = type == TStoredType::Bool || type == TStoredType::Int32 ||
                            type == TStoredType::Int64 || type == TStoredType::Double;
        if (!number || direct[i].Cleared >= 0)
            continue;
        direct[i].Run = 1;
        direct[i].Packed = 1;
        if (i + 1 < direct.size() && direct[i + 1].Type == type && direct[i + 1].Run > 0) {
            direct[i].Run += direct[i + 1].Run;
            if (direct[i + 1].Offset == direct[i].Offset + StoredSize(type))
                direct[i].Packed += direct[i + 1].Packed;
        }
    }
    entries.push_back(std::move(entry));
    return &entries.back()->Fields;
}

template <class T> T& MemberAt(char* Base, std::ptrdiff_t Offset)
{
    return *reinterpret_cast<T*>(Base + Offset);
}

template <class T> T& MemberAt(char* Base, const TDirectField& Direct)
{
    return MemberAt<T>(Base, Direct.Offset);
}

// Whether the Count bytes at A and B are equal: inline for the short texts of
// a row, which mostly differ in their first bytes when they differ at all.
Q_ALWAYS_INLINE bool EqualBytes(const char* A, const char* B, size_t Count)
{
    const auto word = [](const char* At) {
        quint64 value;
        std::memcpy(&value, At, sizeof value);
        return value;
    };
    const auto half = [](const char* At) {
        quint32 value;
        std::memcpy(&value, At, sizeof value);
        return value;
    };
    if (Count >= 8) {
        if (word(A) != word(B))
            return false;
        if (Count <= 16)
            return word(A + Count - 8) == word(B + Count - 8);
        return std::memcmp(A + 8, B + 8, Count - 8) == 0;
    }
    if (Count >= 4)
        return half(A) == half(B) && half(A + Count - 4) == half(B + Count - 4);
    for (size_t i = 0; i < Count; ++i)
        if (A[i] != B[i])
            return false;
    return true;
}

// Whether Value holds exactly the Count bytes at Text; sizes are compared
// first, as most texts of a row differ from a new row's in size.
Q_ALWAYS_INLINE bool SameBytes(const QByteArray& Value, const char* Text, qint32 Count)
{
    return Value.size() == Count && EqualBytes(Value.constData(), Text, size_t(Count));
}

// Numbers of the record type T into members of type Stored, from Direct on:
// its run (or the field alone), as far as whole fields lie before End. The
// number of fields read; 0 when not even one fits. Any non-zero value is a
// yes, as for every yes/no field.
template <class T, class Stored>
Q_ALWAYS_INLINE qint32 ReadNumbers(char* Base, const TDirectField* Direct, const char*& At, const char* End,
                                   bool& Changed)
{
    const qint32 run = qint32(std::min<qint64>(std::max(Direct->Run, 1), (End - At) / qint64(sizeof(T))));
    // By the bits, as the setters compare doubles.
    const auto store = [](Stored& Member, const char* From) {
        const Stored value = Stored(StreamClassesRecordIO::FromLittleEndian<T>(From));
        const bool differs = std::memcmp(&Member, &value, sizeof value) != 0;
        Member = value;
        return differs;
    };
    const char* at = At;
    bool changed = false;
    if (Direct->Packed >= run) {
        Stored* member = &MemberAt<Stored>(Base, *Direct);
        for (qint32 k = 0; k < run; ++k)
            changed |= store(member[k], at + k * sizeof(T));
    } else {
        for (qint32 k = 0; k < run; ++k)
            changed |= store(MemberAt<Stored>(Base, Direct[k]), at + k * sizeof(T));
    }
    Changed |= changed;
    At = at + qint64(sizeof(T)) * run;
    return run;
}

// Reads fields from Index on straight into the members of a new object, as
// their plain setters would store them, from the record's bytes At up to End
// (the record's end, all of it in memory); Changed is set when a stored value
// differs. Stops at the end of the record and at the first field it cannot
// take: one that is no member of its own, or not well-formed or not wholly
// inside the record (the caller reads that one the general way, which refuses
// it with its reason). Gives the index of the field it stopped at, At moved
// past what was read. ModelBase: an object of the same type whose 8-bit text
// an equal read text shares, or null.
size_t ReadDirectFields(char* Base, std::vector<TDirectField>& Direct, size_t Index, const char* ModelBase,
                        const char*& At, const char* End, bool& Changed)
{
    using StreamClassesRecordIO::FromLittleEndian;
    TRowTexts* const room = TRowTexts::Active();
    // Shared references come in bulk only inside a table read; asked once
    // here rather than once per shared text.
    const bool reserves = TableReads > 0;
    // Walked by pointer and kept in registers: the stores into the object
    // go through char pointers, after which a vector's size would be
    // fetched again for every field.
    TDirectField* const first = Direct.data();
    TDirectField* const last = first + Direct.size();
    TDirectField* d = first + Index;
    const char* at = At;
    bool changed = false;
    while (d < last && at < End) {
        qint32 read = 0;
        // Texts are most fields of a row: they are asked for first.
        if (d->Type == TStoredType::Ansi) [[likely]] {
            if (End - at < 4)
                break;
            const qint32 count = FromLittleEndian<qint32>(at);
            if (count < 0 || count > End - at - 4)
                break;
            const char* text = at + 4;
            QByteArray& member = MemberAt<QByteArray>(Base, *d);
            if (!SameBytes(member, text, count)) {
                changed = true;
                const QByteArray* model =
                    ModelBase ? &MemberAt<QByteArray>(const_cast<char*>(ModelBase), *d) : nullptr;
                if (count == 0)
                    member = QByteArray();
                else if (model && SameBytes(*model, text, count))
                    ShareText(member, *model, d->Reserve, reserves);
                else if (count >= StreamClassesRecordIO::TTextsOfSource::TakenBytes &&
                         StreamClassesRecordIO::TTextsOfSource::Take(text, count, member))
                    ;
                else if (room)
                    room->Defer(member, text, count);
                else
                    member = QByteArray(text, count);
            }
            at = text + count;
            read = 1;
        } else {
            switch (d->Type) {
            case TStoredType::Bool:
                read = ReadNumbers<qint32, bool>(Base, d, at, End, changed);
                break;
            case TStoredType::Int32:
                read = ReadNumbers<qint32, qint32>(Base, d, at, End, changed);
                break;
            case TStoredType::Int64:
                read = ReadNumbers<qint64, qint64>(Base, d, at, End, changed);
                break;
            case TStoredType::Double:
                read = ReadNumbers<double, double>(Base, d, at, End, changed);
                break;
            case TStoredType::Text: {
                if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || End - at < 4)
                    break;
                const qint32 count = FromLittleEndian<qint32>(at);
                if (count < 0 || 2 * qint64(count) > End - at - 4)
                    break;
                const QStringView text(reinterpret_cast<const char16_t*>(at + 4), count);
                QString& member = MemberAt<QString>(Base, *d);
                if (QStringView(member) != text) {
                    changed = true;
                    member = count == 0 ? QString() : text.toString();
                }
                at += 4 + 2 * qint64(count);
                read = 1;
                break;
            }
            case TStoredType::Ansi:
            case TStoredType::None:
                break;
            }
            if (read == 0)
                break;
        }
        if (d->Cleared >= 0)
            MemberAt<bool>(Base, d->Cleared) = false;
        d += read;
    }
    At = at;
    Changed |= changed;
    return size_t(d - first);
}

// Limit: the end of the enclosing record (the stream's size at the top); a
// nested record reaching beyond it is refused. False when the record is
// refused; the refusal is reported then.
bool ParseRecord(TPersistent* Instance, TRecordReader& F, QByteArrayView IgnoreClass, qint64 Limit,
                 TPendingRecord* Record, const TPersistent* Model, bool& Newer)
{
    if (Record)
        Record->Target = Instance;
    if (!Model || &Model->ClassInfo() != &Instance->ClassInfo())
        Model = Instance;
    const std::vector<const TFieldInfo*>& fields = Instance->ClassInfo().PersistedFields();
    if (Record)
        Record->Values.reserve(fields.size());
    const TFieldInfo* current = nullptr;
    std::string why;
    const auto refuse = [&](const std::string& Why) {
        Report(ptException, "LoadStreamableClassFromStream... (" + Instance->ClassName() + ", " +
                                (current ? current->Name : QByteArray()) + ", Position " +
                                Decimal(qint32(F.Pos())) + ") " +
                                CodePage::UnicodeToAnsi(QString::fromUtf8(Why.c_str())));
        return false;
    };
    try {
        qint32 end = 0;
        if (!F.TryReadInteger(end))
            return refuse(ReadErrorText(F));
        // The end position is absolute in this stream. One before the end of
        // the record's own four bytes cannot be right: taken as an empty
        // record, any garbage would load as an object of defaults.
        if (end < F.Pos())
            return refuse("Satzende " + std::to_string(end) + " vor dem Ende des Satzkopfes " +
                          std::to_string(F.Pos()));
        // One past the stream's end cannot belong to a complete record.
        if (end > F.Size())
            return refuse("Satzende " + std::to_string(end) + " hinter dem Streamende " +
                          std::to_string(F.Size()));
        if (end > Limit)
            return refuse("Satzende " + std::to_string(end) + " hinter dem Ende des umgebenden Satzes " +
                          std::to_string(Limit));
        F.Window(end);
        // A new object takes most fields straight into its members, and
        // reports its change once at the end instead of once per field.
        std::vector<TDirectField>* direct = Record ? nullptr : DirectFields(*Instance, fields);
        char* base = reinterpret_cast<char*>(Instance);
        const char* modelBase = direct && Model != Instance && typeid(*Model) == typeid(*Instance)
                                    ? reinterpret_cast<const char*>(Model)
                                    : nullptr;
        bool changedDirectly = false;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (direct) {
                const qint64 left = end - F.Pos();
                if (const char* at = left > 0 ? F.Peek(left) : nullptr) {
                    const char* next = at;
                    i = ReadDirectFields(base, *direct, i, modelBase, next, at + left, changedDirectly);
                    F.SkipTo(next);
                    if (i >= fields.size())
                        break;
                }
            }
            const TFieldInfo* field = fields[i];
            if (F.Pos() >= end)
                break; // an older record: the remaining fields keep their values
            current = field;
            // A number read straight into a new object takes one call; one out
            // of range is read again below to be refused.
            if (!Record && IsNumberKind(field->Kind)) {
                if (const char* at = F.Peek(8)) {
                    if (const char* next = field->Accessor().LoadNumber(*Instance, field->Kind, at)) {
                        F.SkipTo(next);
                        if (F.Pos() > end)
                            return refuse("Feld reicht ueber das Satzende " + std::to_string(end));
                        continue;
                    }
                }
            }
            switch (ParseField(Instance, *field, F, IgnoreClass, end, Record, *Model, why)) {
            case TFieldRead::Read:
                break;
            case TFieldRead::Refused:
                return refuse(why);
            case TFieldRead::Reported:
                return false;
            }
            if (F.Pos() > end)
                return refuse("Feld reicht ueber das Satzende " + std::to_string(end));
        }
        if (F.Pos() < end) {
            Newer = true;
            F.Seek(end);
        }
        if (changedDirectly)
            Instance->Change();
        return true;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

// ---------------------------------------------------------------------------
// Writing: stored texts are written and measured in place; a copy is made only
// for a value that a getter makes on request.

// Numbers of the members of type Stored as the record type T, from Direct on:
// its run, or the field alone. The number of fields written.
template <class T, class Stored>
qint32 WriteNumbers(const char* Base, const TDirectField* Direct, TRecordWriter& W)
{
    const qint32 run = std::max(Direct->Run, 1);
    char* out = W.Ensure(size_t(run) * sizeof(T));
    const auto put = [](const Stored& Member, char* To) {
        if constexpr (std::is_floating_point_v<T>) {
            quint64 bits;
            std::memcpy(&bits, &Member, sizeof bits);
            qToLittleEndian<quint64>(bits, To);
        } else {
            qToLittleEndian<T>(T(Member), To);
        }
    };
    if (Direct->Packed >= run) {
        const Stored* member = &MemberAt<Stored>(const_cast<char*>(Base), *Direct);
        for (qint32 k = 0; k < run; ++k)
            put(member[k], out + k * sizeof(T));
    } else {
        for (qint32 k = 0; k < run; ++k)
            put(MemberAt<Stored>(const_cast<char*>(Base), Direct[k]), out + k * sizeof(T));
    }
    W.Advance(out + run * sizeof(T));
    return run;
}

// The texts' bytes lie apart from the object: their cache misses are taken
// together before the record is written instead of one after the other in
// the copies.
void PrefetchTexts(const char* Base, const std::vector<TDirectField>& Direct)
{
    for (const TDirectField& d : Direct) {
        if (d.Type == TStoredType::Ansi)
            __builtin_prefetch(MemberAt<QByteArray>(const_cast<char*>(Base), d).constData());
        else if (d.Type == TStoredType::Text)
            __builtin_prefetch(MemberAt<QString>(const_cast<char*>(Base), d).constData());
    }
}

// Writes fields from Index on straight from the data members of Base (what
// their getters give), with one bounds check per text or run of numbers
// instead of a call per field; stops at the first field that is no member of
// its own, or a text too long for a record (the caller writes that one the
// general way, which refuses it). Gives the index of the field it stopped at.
size_t WriteDirectFields(const char* Base, const std::vector<TDirectField>& Direct, size_t Index,
                         TRecordWriter& W)
{
    size_t i = Index;
    while (i < Direct.size()) {
        const TDirectField& d = Direct[i];
        qint32 written = 0;
        switch (d.Type) {
        case TStoredType::Bool:
            written = WriteNumbers<qint32, bool>(Base, &d, W);
            break;
        case TStoredType::Int32:
            written = WriteNumbers<qint32, qint32>(Base, &d, W);
            break;
        case TStoredType::Int64:
            written = WriteNumbers<qint64, qint64>(Base, &d, W);
            break;
        case TStoredType::Double:
            written = WriteNumbers<double, double>(Base, &d, W);
            break;
        case TStoredType::Ansi: {
            const QByteArray& text = MemberAt<QByteArray>(const_cast<char*>(Base), d);
            const size_t count = size_t(text.size());
            if (count > size_t(std::numeric_limits<qint32>::max()))
                break;
            // A large one may go to the stream without being staged.
            if (count >= size_t(TRecordWriter::DirectBytes)) {
                written = W.WriteAnsiString(text) ? 1 : 0;
                break;
            }
            char* out = W.Ensure(4 + count);
            qToLittleEndian<qint32>(qint32(count), out);
            if (count > 0)
                std::memcpy(out + 4, text.constData(), count);
            W.Advance(out + 4 + count);
            written = 1;
            break;
        }
        case TStoredType::Text: {
            const QString& text = MemberAt<QString>(const_cast<char*>(Base), d);
            const size_t count = size_t(text.size());
            if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || count > size_t(std::numeric_limits<qint32>::max() / 2))
                break;
            char* out = W.Ensure(4 + 2 * count);
            qToLittleEndian<qint32>(qint32(count), out);
            if (count > 0)
                std::memcpy(out + 4, text.utf16(), 2 * count);
            W.Advance(out + 4 + 2 * count);
            written = 1;
            break;
        }
        case TStoredType::None:
            break;
        }
        if (written == 0)
            break;
        i += size_t(written);
    }
    return i;
}

bool WriteAnsi(TRecordWriter& W, const TFieldAccessor& Access, const TPersistent& Instance)
{
    if (const QByteArray* stored = Access.AnsiRef(Instance))
        return W.WriteAnsiString(*stored);
    return W.WriteAnsiString(Access.GetAnsi(Instance));
}

// The kind code of the write failure text for the number kinds.
constexpr auto NumberKindCode = [] {
    std::array<int, tkMRecord + 1> codes{};
    codes[tkInteger] = 1;
    codes[tkEnumeration] = 2;
    codes[tkFloat] = 3;
    codes[tkSet] = 6;
    codes[tkInt64] = 12;
    return codes;
}();

bool WriteText(TRecordWriter& W, const TFieldAccessor& Access, const TPersistent& Instance)
{
    if (const QString* stored = Access.TextRef(Instance))
        return W.WriteUnicodeString(*stored);
    return W.WriteUnicodeString(Access.GetText(Instance));
}

qint64 AnsiLength(const TFieldAccessor& Access, const TPersistent& Instance)
{
    const QByteArray* stored = Access.AnsiRef(Instance);
    return stored ? stored->size() : Access.GetAnsi(Instance).size();
}

qint64 TextLength(const TFieldAccessor& Access, const TPersistent& Instance)
{
    const QString* stored = Access.TextRef(Instance);
    return stored ? stored->size() : Access.GetText(Instance).size();
}

// ---------------------------------------------------------------------------

void CopyObjectField(const TObjectRef& Source, const TObjectRef& Target, bool NewID)
{
    TStreamableCollection* sourceCollection;
    TStreamableClass* sourceStreamable;
    TStreamableCollection* targetCollection;
    TStreamableClass* targetStreamable;
    const THeld held = Classify(Source, sourceCollection, sourceStreamable);
    Classify(Target, targetCollection, targetStreamable);
    switch (held) {
    case THeld::Lines:
        if (Target.Lines)
            *Target.Lines = *Source.Lines;
        break;
    case THeld::Bytes:
        if (Target.Bytes)
            SetBufferContent(*Target.Bytes, BufferContent(*Source.Bytes));
        break;
    case THeld::Collection:
        if (targetCollection) {
            if (NewID)
                targetCollection->AssignWithNewID(sourceCollection);
            else
                targetCollection->Assign(sourceCollection);
        }
        break;
    case THeld::Streamable:
        if (targetStreamable)
            targetStreamable->Assign(sourceStreamable);
        break;
    case THeld::Other:
        if (Source.Object && Target.Object)
            StreamClasses::AssignStreamableClass(Source.Object, Target.Object, NewID);
        break;
    case THeld::None:
        break;
    }
}

} // namespace

void* TPersistent::operator new(std::size_t Size)
{
    constexpr std::size_t header = sizeof(TObjectHeader);
    const std::size_t room = (header + Size + 15) & ~std::size_t(15);
    TObjectBlock* block = nullptr;
    std::byte* slot;
    if (TableReads > 0 && room <= MaxBlockObject) {
        slot = TakeFromObjectBlock(room);
        block = ObjectCursor.Block;
    } else {
        slot = static_cast<std::byte*>(::operator new(header + Size));
    }
    new (slot) TObjectHeader{block};
    // Kept poisoned while the object lives: writing before it is reported.
    if (block)
        ASAN_POISON_MEMORY_REGION(slot, header);
    return slot + header;
}

void TPersistent::operator delete(void* Object, std::size_t Size) noexcept
{
    if (!Object)
        return;
    constexpr std::size_t header = sizeof(TObjectHeader);
    std::byte* slot = static_cast<std::byte*>(Object) - header;
    ASAN_UNPOISON_MEMORY_REGION(slot, header);
    TObjectBlock* block = reinterpret_cast<TObjectHeader*>(slot)->Block;
    if (!block) {
        ::operator delete(slot);
        return;
    }
    ASAN_POISON_MEMORY_REGION(slot, (header + Size + 15) & ~std::size_t(15));
    ReleaseObjectBlock(block);
}

namespace StreamClassesSupport {

TTableRead::TTableRead()
{
    ++TableReads;
}

TTableRead::~TTableRead()
{
    if (--TableReads > 0)
        return;
    LeaveTextBlock();
    NextTextBlockSize = TextBlockSize;
    LeaveObjectBlock();
    ObjectCursor.NextSize = ObjectBlockSize;
    for (TShareReserve* reserve : HeldReserves) {
        GiveBack(*reserve);
        reserve->Listed = false;
    }
    HeldReserves.clear();
}

bool WriteRecord(TPersistent* Instance, TRecordWriter& w, QByteArrayView IgnoreClass,
                 QByteArrayView IgnoreProperty)
{
    bool result = true;
    int kindCode = 0;
    QByteArray childClass;
    try {
        const qint64 start = w.BeginRecord();
        auto fail = [&w] {
            throw EStreamError("Stream-Schreibfehler an Position " + std::to_string(qint32(w.Pos())));
        };
        const std::vector<const TFieldInfo*>& fields = Instance->ClassInfo().PersistedFields();
        // A field left out by name is written the general way.
        const std::vector<TDirectField>* direct =
            IgnoreProperty.isEmpty() ? DirectFields(*Instance, fields) : nullptr;
        const char* base = reinterpret_cast<const char*>(Instance);
        if (direct)
            PrefetchTexts(base, *direct);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (direct) {
                i = WriteDirectFields(base, *direct, i, w);
                if (i >= fields.size())
                    break;
            }
            const TFieldInfo* field = fields[i];
            const TFieldAccessor& access = field->Accessor();
            // Numbers take one call each, and cannot fail.
            if (IsNumberKind(field->Kind)) {
                kindCode = NumberKindCode[field->Kind];
                w.Advance(access.WriteNumber(*Instance, field->Kind, w.Ensure(8)));
                continue;
            }
            switch (field->Kind) {
            case tkUString:
                kindCode = 5;
                if (!WriteText(w, access, *Instance))
                    fail();
                break;
            case tkClass: {
                kindCode = 7;
                if (SameName(field->Name, IgnoreClass))
                    break;
                const TObjectRef ref = access.GetObject(*Instance);
                TStreamableCollection* collection;
                TStreamableClass* streamable;
                const THeld held = Classify(ref, collection, streamable);
                if (ref.Object)
                    childClass = ref.Object->ClassName();
                switch (held) {
                case THeld::Lines:
                    kindCode = 8;
                    if (!w.WriteAnsiString(LinesToAnsi(*ref.Lines)))
                        fail();
                    break;
                case THeld::Bytes:
                    kindCode = 9;
                    if (!w.WriteAnsiString(BufferContent(*ref.Bytes)))
                        fail();
                    break;
                case THeld::Collection:
                    kindCode = 10;
                    if (result)
                        result = collection->WriteRows(w, {});
                    break;
                case THeld::Streamable:
                    // Staged with this record: its end position is filled in
                    // without seeking back in the stream.
                    kindCode = 11;
                    if (result)
                        result = !SavingBlocked() && WriteRecord(streamable, w, {}, {});
                    break;
                case THeld::Other:
                    Trace("SaveStreamableClassToStream... Class unknown!");
                    break;
                case THeld::None:
                    break;
                }
                break;
            }
            default:
                if (IsAnsiTextKind(field->Kind)) {
                    kindCode = 4;
                    const bool written = SameName(field->Name, IgnoreProperty)
                                             ? w.WriteAnsiString(QByteArray())
                                             : WriteAnsi(w, access, *Instance);
                    if (!written)
                        fail();
                }
                break;
            }
        }
        w.EndRecord(start);
        return result;
    } catch (const std::exception& e) {
        const QByteArray text = ExceptionText(e);
        Report(ptException, "SaveStreamableClassToStream... (" + Instance->ClassName() + " " +
                                Decimal(kindCode) + ") " + text);
        if (!childClass.isEmpty())
            Report(ptException, "SaveStreamableClassToStream... aChildObject = (" + childClass + ") " + text);
        return false;
    }
}

} // namespace StreamClassesSupport

namespace StreamClasses {

bool SaveStreamableClassToStream(TPersistent* Instance, QIODevice& F, QByteArrayView IgnoreClass,
                                 QByteArrayView IgnoreProperty)
{
    if (!Instance)
        return false;
    try {
        TRecordWriter w(F);
        const bool result = WriteRecord(Instance, w, IgnoreClass, IgnoreProperty);
        w.Finish();
        return result;
    } catch (const std::exception& e) {
        Report(ptException,
               "SaveStreamableClassToStream... (" + Instance->ClassName() + ") " + ExceptionText(e));
        return false;
    }
}

bool LoadStreamableClassFromStream(TPersistent* Instance, QIODevice& F, bool& IsNewer,
                                   QByteArrayView IgnoreClass, const TPersistent* Model, bool IntoNew)
{
    if (!Instance)
        return false;
    // A row of a table being read takes the table's reader, which leaves the
    // stream's position to the table.
    TRecordReader* shared = StreamClassesRecordIO::TTableReader::Of(F);
    std::optional<TRecordReader> own;
    if (!shared)
        own.emplace(F);
    TRecordReader& reader = shared ? *shared : *own;
    const auto sync = [&] {
        if (!shared)
            reader.Sync();
    };
    try {
        bool newer = false;
        if (IntoNew) {
            bool read = false;
            {
                std::optional<TRowTexts> texts;
                if (reader.FromMemory())
                    texts.emplace();
                read = ParseRecord(Instance, reader, IgnoreClass, reader.Size(), nullptr, Model, newer);
            }
            sync();
            if (!read)
                return false;
            if (newer)
                MarkNewer(Instance);
        } else {
            TPendingRecord record;
            const bool read =
                ParseRecord(Instance, reader, IgnoreClass, reader.Size(), &record, Model, newer);
            sync();
            if (!read)
                return false;
            record.Newer = newer;
            Apply(record);
        }
        if (newer)
            IsNewer = true;
        return true;
    } catch (const std::exception& e) {
        sync();
        Report(ptException, "LoadStreamableClassFromStream... (" + Instance->ClassName() + ", , Position " +
                                Decimal(qint32(reader.Pos())) + ") " + ExceptionText(e));
        return false;
    }
}

void AssignStreamableClass(const TPersistent* Source, TPersistent* Target, bool NewID,
                           QByteArrayView IgnoreClass)
{
    if (!Source) {
        Report(ptError, "AssignStreamableClass... SourceClass = nil!");
        return;
    }
    if (!Target) {
        Report(ptError, "AssignStreamableClass... TargetClass = nil! " + Source->ClassName());
        return;
    }
    // A copy onto itself has nothing to copy; going through the fields would
    // give the object a new ID or empty what it holds while reading it.
    if (Source == Target)
        return;
    try {
        const TClassInfo& targetClass = Target->ClassInfo();
        for (const TFieldInfo* field : Source->ClassInfo().PersistedFields()) {
            const TFieldInfo* targetField = targetClass.FindField(field->Name, true);
            if (!targetField)
                continue;
            const TFieldAccessor& from = field->Accessor();
            const TFieldAccessor& to = targetField->Accessor();
            switch (field->Kind) {
            case tkInteger:
            case tkEnumeration:
            case tkSet:
            case tkInt64:
                to.SetOrd(*Target, from.GetOrd(*Source));
                break;
            case tkFloat:
                to.SetFloat(*Target, from.GetFloat(*Source));
                break;
            case tkUString:
                to.SetText(*Target, from.GetText(*Source));
                break;
            case tkClass: {
                const TObjectRef source = from.GetObject(*Source);
                if (source.IsEmpty())
                    break;
                if (source.Object && SameName(source.Object->ClassName(), IgnoreClass))
                    break;
                CopyObjectField(source, to.GetObject(*Target), NewID);
                break;
            }
            default:
                if (IsAnsiTextKind(field->Kind)) {
                    // Bytes onto bytes are shared, not converted: a large
                    // text is not copied. Otherwise the Unicode view loses
                    // nothing of an 8-bit text and keeps wide texts whole.
                    const QByteArray* bytes = from.AnsiRef(*Source);
                    if (bytes && to.AnsiRef(*Target))
                        to.SetAnsi(*Target, *bytes);
                    else
                        to.SetText(*Target, from.GetText(*Source));
                    if (NewID && field->Name.compare("ID", Qt::CaseInsensitive) == 0)
                        to.SetAnsi(*Target, NewIdentifier());
                }
                break;
            }
        }
    } catch (const std::exception& e) {
        Report(ptException, "AssignStreamableClass... " + ExceptionText(e) + " / " + Source->ClassName() +
                                " / " + Target->ClassName());
    }
}

qint32 StreamableClassSize(const TPersistent* Instance, QByteArrayView IgnoreClass)
{
    if (!Instance)
        return 0;
    qint64 size = 0;
    try {
        for (const TFieldInfo* field : Instance->ClassInfo().SearchOrder(false)) {
            const TFieldAccessor& access = field->Accessor();
            switch (field->Kind) {
            case tkInteger:
            case tkEnumeration:
            case tkSet:
                size += 4;
                break;
            case tkFloat:
            case tkInt64:
                size += 8;
                break;
            case tkUString:
                size += 4 + 2 * qint64(TextLength(access, *Instance));
                break;
            case tkClass: {
                if (SameName(field->Name, IgnoreClass))
                    break;
                TStreamableCollection* collection;
                TStreamableClass* streamable;
                switch (Classify(access.GetObject(*Instance), collection, streamable)) {
                case THeld::Collection:
                    size += collection->Size();
                    break;
                case THeld::Streamable:
                    size += streamable->Size();
                    break;
                default:
                    break;
                }
                break;
            }
            default:
                if (IsAnsiTextKind(field->Kind))
                    size += 4 + AnsiLength(access, *Instance);
                break;
            }
        }
    } catch (const std::exception& e) {
        Report(ptException, "StreamableClassSize... " + Instance->ClassName() + " / " + ExceptionText(e));
    }
    return qint32(std::min<qint64>(size, std::numeric_limits<qint32>::max()));
}

const std::vector<const TFieldInfo*>& GetStreamableProperties(const TClassInfo& Class)
{
    return Class.PersistedFields();
}

} // namespace StreamClasses

// ---------------------------------------------------------------------------
// TStreamableClass

QUORVEX_FIELDS(TStreamableClass)
{
    return {
        Event("OnChange").Public(),
        Event("OnGetCryptKey"),
        Field("Integer1", &TStreamableClass::FInteger1),
    };
}

TStreamableClass::TStreamableClass() = default;

TStreamableClass::TStreamableClass(const TStreamableClass& Other)
    : TPersistent(Other), TAllocCounted(), OnChange(Other.OnChange), OnGetCryptKey(Other.OnGetCryptKey),
      Changed(Other.Changed), RTTILoaded(false), IsCrypted(Other.IsCrypted), FIsReadOnly(Other.FIsReadOnly),
      FInteger1(Other.FInteger1)
{
}

TStreamableClass::~TStreamableClass() = default;

// An object someone listens to is part of a row or of another object, whose
// bytes change with it; a message read or copied as a whole changes no stored
// data (its setters still count, as every setter does).
namespace {
void NoteChangeOfPart(const TStreamableClass& Object)
{
    if (Object.OnChange)
        PersistentChanges::Note();
}
} // namespace

void TStreamableClass::Assign(const TPersistent* Source)
{
    NoteChangeOfPart(*this);
    StreamClasses::AssignStreamableClass(Source, this, false);
}

void TStreamableClass::Change()
{
    PersistentChanges::Note();
    Changed = true;
    if (OnChange)
        OnChange(this);
}

void TStreamableClass::OnChanged(TPersistent*)
{
    Change();
}

bool TStreamableClass::LoadFromStream(QIODevice& F)
{
    NoteChangeOfPart(*this);
    RTTILoaded = true;
    const bool result = StreamClasses::LoadStreamableClassFromStream(this, F, FIsReadOnly);
    RTTILoaded = false;
    return result;
}

bool TStreamableClass::SaveToStream(QIODevice& F)
{
    if (SavingBlocked())
        return false;
    return StreamClasses::SaveStreamableClassToStream(this, F);
}

bool TStreamableClass::LoadFromString(const QByteArray& Source)
{
    if (Source.isEmpty())
        return false;
    QBuffer buffer;
    StreamUtils::StringToMemoryStream(Source, buffer, false);
    return LoadFromStream(buffer);
}

QByteArray TStreamableClass::SaveToString()
{
    try {
        // Room for the whole record: a large one is not copied as it grows.
        QByteArray bytes;
        bytes.reserve(qsizetype(Size()) + 1024);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        if (!SaveToStream(buffer))
            return {};
        return bytes;
    } catch (const std::exception& e) {
        Report(ptException, "TQuorvaServer.SaveToString... " + ExceptionText(e));
        return {};
    }
}

bool TStreamableClass::LoadFromFile(const QString& FileName, const QString& Kennung,
                                    const QByteArray& AnsiKennung, qint32 StartIndex)
{
    TFileOperation operation(ClassName() +
                             ".LoadFromFile... Filename = " + CodePage::UnicodeToAnsi(FileName));
    if (!QFile::exists(FileName)) {
        Trace("File not found...");
        return false;
    }
    try {
        QByteArray bytes;
        QString error;
        if (!ReadFile(FileName, bytes, error)) {
            Report(ptException, ClassName() + ".LoadFromFile... " + CodePage::UnicodeToAnsi(error));
            RefuseWriting(FileName);
            return false;
        }
        if (bytes.size() >= 7) {
            // A plain record whose last text happens to end in the marker is a
            // complete record by its own end position and keeps its bytes.
            const bool completeRecord =
                bytes.size() >= 4 && qFromLittleEndian<qint32>(bytes.constData()) == bytes.size();
            IsCrypted = bytes.endsWith(StreamUtils::CryptedMarker) && !completeRecord;
            if (IsCrypted)
                bytes.chop(7);
        }
        TCryptMethode method = CryptMethodeLbDES;
        switch (RunCryptHook(OnGetCryptKey, this, bytes, false, method)) {
        case TCryptOutcome::Cancelled:
            return false;
        case TCryptOutcome::Failed:
            KeepUnreadableFile(FileName, ClassName() + ".LoadFromFile... ");
            return false;
        default:
            break;
        }
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(bytes, buffer, false);
        if (!Kennung.isEmpty() || !AnsiKennung.isEmpty()) {
            if (StartIndex < 0 || !buffer.seek(StartIndex))
                return false;
            if (!Kennung.isEmpty()) {
                QString found;
                if (!StreamUtils::ReadUnicodeString(buffer, found) || found != Kennung)
                    return false;
            } else {
                QByteArray found;
                if (!StreamUtils::ReadAnsiString(buffer, found) || found != AnsiKennung)
                    return false;
            }
            buffer.seek(0);
        }
        const bool result = LoadFromStream(buffer);
        Changed = false;
        if (!result)
            KeepUnreadableFile(FileName, ClassName() + ".LoadFromFile... ");
        return result;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".LoadFromFile... " + ExceptionText(e));
        return false;
    }
}

bool TStreamableClass::SaveToFile(const QString& FileName)
{
    return SaveToFile(FileName, {});
}

bool TStreamableClass::SaveToFile(const QString& FileName,
                                  const std::function<bool(QByteArrayView Bytes)>& BeforeReplace)
{
    if (FileWriteRefused(FileName, ClassName() + ".SaveToFile... "))
        return false;
    TFileOperation operation(ClassName() + ".SaveToFile... Filename = " + CodePage::UnicodeToAnsi(FileName));
    try {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        if (!SaveToStream(buffer))
            return false;
        QByteArray bytes = buffer.data();
        TCryptMethode method = CryptMethodeLbDES;
        const TCryptOutcome crypt = RunCryptHook(OnGetCryptKey, this, bytes, true, method);
        if (crypt == TCryptOutcome::Cancelled || crypt == TCryptOutcome::Failed)
            return false;
        if (crypt == TCryptOutcome::Applied && method == CryptMethodeCodec && IsCrypted)
            bytes += StreamUtils::CryptedMarker;
        QString error;
        FileSystem::TBeforeReplace before;
        if (BeforeReplace)
            before = [&BeforeReplace, &bytes](const QString&) { return BeforeReplace(bytes); };
        if (!WriteFile(FileName, bytes, error, before)) {
            Report(ptException, ClassName() + ".SaveToFile... " + CodePage::UnicodeToAnsi(error));
            return false;
        }
        Changed = false;
        return true;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".SaveToFile... " + ExceptionText(e));
        return false;
    }
}

qint32 TStreamableClass::Size() const
{
    return StreamClasses::StreamableClassSize(this);
}
