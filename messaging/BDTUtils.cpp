#include "messaging/BDTUtils.h"
#include "messaging/BDTUtilsNames.h"

#include "core/DateTimeUtils.h"
#include "core/LoggerUtils.h"
#include "core/ProgressManagerUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"
#include "platform/LargePages.h"
#include "platform/NumberFormat.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace {

using BDTUtilsNames::ValueToInt;

// The field that opens a record and the one that switches the character set.
const QByteArray KennungSatz = QByteArrayLiteral("8000");
const QByteArray KennungZeichencode = QByteArrayLiteral("9106");

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

// Whether a report would reach anyone: damaged values and lines are common,
// and their texts are not made for nobody.
bool Reporting()
{
    return ProtocolManager != nullptr;
}

QString Ansi(const QByteArray& Bytes)
{
    return CodePage::AnsiToUnicode(Bytes);
}

// A report text made in one allocation: bad lines are reported for every
// damaged file, and a chain of arg calls would make a text per step.
class TReportText
{
public:
    explicit TReportText(qsizetype Room) { FText.reserve(Room); }
    // Written into the room of a text that is no longer needed.
    TReportText(QString&& Reused, qsizetype Room) : FText(std::move(Reused))
    {
        FText.resize(0);
        FText.reserve(Room);
    }
    TReportText& operator<<(QStringView Part)
    {
        FText += Part;
        return *this;
    }
    TReportText& operator<<(qint64 Number)
    {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), Number).ptr;
        FText += QLatin1StringView(digits, end - digits);
        return *this;
    }
    // Bytes of the system code page.
    TReportText& Bytes(QByteArrayView Part)
    {
        // Converted in one piece: reports quote whole values, and a value
        // may be thousands of characters long.
        FText += CodePage::AnsiToUnicode(QByteArray::fromRawData(Part.data(), Part.size()));
        return *this;
    }
    QString Take() { return std::move(FText); }

private:
    QString FText;
};

void TraceLine(const QString& Text)
{
    if (Logger)
        Logger->WriteWithLevel(Text);
}

// The character-set conversions change single characters only, so each is a
// table over the 256 bytes, built once from the text conversions.
using TByteTable = std::array<char, 256>;

TByteTable BuildTable(TCharCode Code, bool ToText)
{
    TByteTable table{};
    for (int b = 0; b < 256; ++b) {
        const QString c(CodePage::AnsiToChar(uchar(b)));
        const QString converted =
            ToText ? WStrings::CharCodeToText(c, Code) : WStrings::TextToCharCode(c, Code);
        table[std::size_t(b)] = converted.size() == 1 ? CodePage::CharToAnsi(converted[0]) : char(b);
    }
    return table;
}

const TByteTable* TableFor(TCharCode Code, bool ToText)
{
    static const TByteTable readAscii7 = BuildTable(ccASCII7, true);
    static const TByteTable readAscii8 = BuildTable(ccASCII8, true);
    static const TByteTable writeAscii7 = BuildTable(ccASCII7, false);
    static const TByteTable writeAscii8 = BuildTable(ccASCII8, false);
    switch (Code) {
    case ccASCII7:
        return ToText ? &readAscii7 : &writeAscii7;
    case ccASCII8:
        return ToText ? &readAscii8 : &writeAscii8;
    default:
        return nullptr; // ISO 8859 is the system code page already; auto-detect converts nothing
    }
}

// Converts the bytes in place; no table converts nothing.
void Convert(char* First, char* Last, const TByteTable* Table)
{
    if (Table)
        for (; First != Last; ++First)
            *First = (*Table)[uchar(*First)];
}

// The character set a "9106" value selects; the current one for other values.
TCharCode CharCodeOfValue(const QByteArray& Value, TCharCode Current)
{
    if (Value == "1")
        return ccASCII7;
    if (Value == "2")
        return ccASCII8;
    if (Value == "3" || Value == "4")
        return ccISO8859;
    return Current;
}

bool IsDigits(QByteArrayView Text)
{
    if (Text.isEmpty())
        return false;
    for (char c : Text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool SameTextAscii(const QByteArray& A, const QByteArray& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

QByteArray ZeroPadded(qint64 Value, int Width)
{
    return QByteArray::number(Value).rightJustified(Width, '0');
}

QByteArray LineText(const QByteArray& Kennung, const QByteArray& Wert)
{
    return ZeroPadded(Kennung.size() + Wert.size() + 5, 3) + Kennung + Wert;
}

// The file's text in the system code page: a byte-order mark selects UTF-8 or
// UTF-16 (little or big endian), anything else already is the code page.
QByteArray DecodeFileText(const QByteArray& Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return CodePage::UnicodeToAnsi(QString::fromUtf8(Bytes.mid(3)));
    const auto utf16 = [&](QStringDecoder::Encoding Encoding) {
        QStringDecoder decoder(Encoding, QStringDecoder::Flag::Stateless);
        return CodePage::UnicodeToAnsi(decoder.decode(QByteArrayView(Bytes).sliced(2)));
    };
    if (Bytes.startsWith("\xFF\xFE"))
        return utf16(QStringDecoder::Utf16LE);
    if (Bytes.startsWith("\xFE\xFF"))
        return utf16(QStringDecoder::Utf16BE);
    return Bytes;
}

// Count characters of Line from Pos on, as far as it reaches (QByteArray::mid).
QByteArrayView Part(QByteArrayView Line, qsizetype Pos, qsizetype Count)
{
    if (Pos >= Line.size())
        return {};
    return Line.sliced(Pos, std::min(Count, Line.size() - Pos));
}

// Field ids and record types repeat line after line: one shared text per
// 4-character text spares every line an allocation, and handing out the
// shared text itself spares the counting of its users. Other lengths, and
// texts beyond a bound, are made in Other.
const QByteArray& SharedShortText(QByteArrayView Text, QByteArray& Other)
{
    thread_local std::unordered_map<quint32, QByteArray> shared;
    if (Text.size() == 4) {
        quint32 key;
        std::memcpy(&key, Text.data(), 4);
        if (const auto it = shared.find(key); it != shared.end())
            return it->second;
        if (shared.size() < 4096)
            return shared.emplace(key, Text.toByteArray()).first->second;
    }
    Other = Text.toByteArray();
    return Other;
}

// The change a reader makes to its records, told once per record when the
// record is complete instead of once for every field (each notice climbs
// from the fields through the record to the file). Nothing the reader calls
// between two notices looks at the records, so no one sees a record half
// read; a reader tells the last record's notice before it returns.
class TRecordNotice
{
public:
    // Satz is the record just added; the one before was told before it.
    void Opened(TBDTSaetze& Saetze, TBDTSatz& Satz)
    {
        FSaetze = &Saetze;
        FSatz = &Satz;
        FFields = false;
    }
    void FieldAdded() { FFields = true; }
    void Tell()
    {
        TBDTSaetze* saetze = std::exchange(FSaetze, nullptr);
        if (!saetze)
            return;
        // A field's notice reaches the record and the list, the list's
        // only the list: the record is marked changed as when each field
        // had told its own.
        if (FFields)
            FSatz->BDTFelder()->Change();
        else
            saetze->Change();
    }

private:
    TBDTSaetze* FSaetze = nullptr;
    TBDTSatz* FSatz = nullptr;
    bool FFields = false;
};

// Lines as views into the text they were split from, which must outlive them:
// a copy of every line would cost as much as the rest of the parse.
using TLineViews = std::vector<QByteArrayView>;

struct TSplitLines
{
    TLineViews Lines;
    // False when the text has more lines than were split off.
    bool Complete = true;
};

// Finds the line ends of a text with memchr, which scans far faster than a
// loop of our own over every byte. The next CR and the next LF are kept, so a
// text with one kind of line end is not scanned for the other at every line.
class TLineEnds
{
public:
    explicit TLineEnds(const char* Last) : FLast(Last) {}
    // The first CR or LF at or after From, Last when there is none.
    const char* From(const char* Pos)
    {
        FCR = Seek(FCR, Pos, '\r');
        FLF = Seek(FLF, Pos, '\n');
        return std::min(FCR, FLF);
    }

private:
    const char* Seek(const char* Known, const char* Pos, char End) const
    {
        if (Known && Known >= Pos)
            return Known;
        const void* found = std::memchr(Pos, End, std::size_t(FLast - Pos));
        return found ? static_cast<const char*>(found) : FLast;
    }

    const char* FLast;
    const char* FCR = nullptr;
    const char* FLF = nullptr;
};

// Lines end at CR LF, at LF or at CR; a line end at the very end opens no
// further line. At most MaxLines lines are split off.
TSplitLines SplitLines(const QByteArray& Text, int MaxLines)
{
    TSplitLines split;
    const char* p = Text.constData();
    const char* const end = p + Text.size();
    // Every line but the last ends at a CR or an LF: room for all, made once.
    qsizetype ends = 0;
    {
        TLineEnds counter(end);
        for (const char* at = counter.From(p); at != end; at = counter.From(at + 1))
            ++ends;
    }
    split.Lines.reserve(std::size_t(std::min<qsizetype>(ends + 1, qsizetype(MaxLines) + 1)));
    TLineEnds lineEnds(end);
    while (p < end) {
        if (split.Lines.size() >= size_t(MaxLines)) {
            split.Complete = false;
            break;
        }
        const char* start = p;
        p = lineEnds.From(p);
        split.Lines.emplace_back(start, p - start);
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
    return split;
}

// Why a line breaks the format: its length, its length prefix or its id.
struct TLineFault
{
    enum TKind { None, TooShort, LengthPrefix, IdNotNumber };
    TKind Kind = None;
    qint64 Length = 0;   // of the whole line, line end excluded
    QByteArrayView Text; // the prefix or the id
};

TLineFault LineFault(QByteArrayView Line, qint64 Length)
{
    // A lone end-of-file mark of old DOS programs is no damage worth a report.
    if (Line == "\x1A")
        return {};
    if (Length < 7)
        return {TLineFault::TooShort, Length, {}};
    const QByteArrayView prefix = Line.first(3);
    const bool lengthFits =
        IsDigits(prefix) &&
        (prefix[0] - '0') * 100 + (prefix[1] - '0') * 10 + (prefix[2] - '0') == Length + 2;
    if (!lengthFits)
        return {TLineFault::LengthPrefix, Length, prefix};
    if (!IsDigits(Line.sliced(3, 4)))
        return {TLineFault::IdNotNumber, Length, Line.sliced(3, 4)};
    return {};
}

void AppendReason(TReportText& Text, const TLineFault& Fault)
{
    switch (Fault.Kind) {
    case TLineFault::TooShort:
        Text << u"Zeile ist zu kurz (" << Fault.Length << u" Zeichen)";
        break;
    case TLineFault::LengthPrefix:
        Text << u"Längenangabe \"";
        Text.Bytes(Fault.Text) << u"\" passt nicht zur Zeilenlänge " << Fault.Length + 2;
        break;
    case TLineFault::IdNotNumber:
        Text << u"Feldkennung \"";
        Text.Bytes(Fault.Text) << u"\" ist keine Zahl";
        break;
    case TLineFault::None:
        break;
    }
}

QString TooManyLinesText(const QString& Method, const QString& FileName, int MaxLines)
{
    return (TReportText(Method.size() + FileName.size() + 64)
            << Method << u"... Datei " << FileName << u" hat mehr als " << MaxLines
            << u" Zeilen und wird nicht gelesen")
        .Take();
}

const QByteArrayList& HeaderTypes()
{
    static const QByteArrayList types = {"stat", "con0", "adt0", "besa", "rvsa",
                                         "adrs", "0010", "0020", "0022"};
    return types;
}

// A field that starts a record other than a header record: a header-only
// reading ends there.
bool StartsBody(QByteArrayView Kennung, QByteArrayView Wert)
{
    return Kennung == KennungSatz && !HeaderTypes().contains(Wert);
}

// A line of the normal layout that opens a record.
bool IsRecordLine(QByteArrayView Line)
{
    return Part(Line, 3, 4) == KennungSatz;
}

// The fields of a record and the room their values take, each with a zero
// byte after it, the value starting at character ValueStart of a line.
struct TRecordExtent
{
    qsizetype Fields = 0;
    qsizetype ValueBytes = 0;
};

template <class Iterator>
TRecordExtent ExtentOf(Iterator First, Iterator Last, qsizetype ValueStart, bool ToNextRecord)
{
    TRecordExtent extent;
    for (; First != Last; ++First) {
        const QByteArrayView line = *First;
        if (ToNextRecord && IsRecordLine(line))
            break;
        ++extent.Fields;
        if (const qsizetype size = Part(line, ValueStart, TBDTDatei::MaxValueLength).size(); size > 0)
            extent.ValueBytes += size + 1;
    }
    return extent;
}

bool HeaderEndsWithin(const TLineViews& Lines)
{
    for (QByteArrayView line : Lines)
        if (StartsBody(Part(line, 3, 4), Part(line, 7, TBDTDatei::MaxValueLength)))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Bad lines of one reading: reported one by one up to a limit, then counted.

struct TBDTDatei::TLineReport
{
    QString Method;
    QString Source;
    int LineNumber = 0;
    int BadLines = 0;
    // The last report's text: its room is used again for the next one unless
    // a receiver of the report still holds it.
    QString Text{};

    void Bad(const TLineFault& Fault)
    {
        ++BadLines;
        if (BadLines > TBDTDatei::MaxReportedLines || !Reporting())
            return;
        TReportText text(std::move(Text), Method.size() + Source.size() + Fault.Text.size() + 80);
        text << Method << u"... Datei " << Source << u" Zeile " << LineNumber << u": ";
        AppendReason(text, Fault);
        Text = text.Take();
        Report(ptError, Text);
    }
    void Finish()
    {
        if (BadLines > TBDTDatei::MaxReportedLines)
            Report(ptError, (TReportText(Method.size() + Source.size() + 48)
                             << Method << u"... Datei " << Source << u": "
                             << BadLines - TBDTDatei::MaxReportedLines << u" weitere fehlerhafte Zeilen")
                                .Take());
        BadLines = 0;
        LineNumber = 0;
    }
};

// ---------------------------------------------------------------------------
// The values of one record in one shared text: each value is a QByteArray over
// its own part of that text, ended by a zero byte as every QByteArray is. A
// record's values cost one allocation instead of one each; a value kept after
// its record keeps that record's values' bytes, no more. Changing a value
// copies it first, as for any shared text.

struct TBDTDatei::TValueRoom
{
    QByteArray Text;
    // Written through while values already share Text: only bytes no value
    // covers yet, which no copy-on-write check would let us reach.
    char* Free = nullptr;
    const char* End = nullptr;

    // Room for Bytes bytes; the values given before keep their text.
    void Open(qsizetype Bytes)
    {
        Text = QByteArray();
        Free = nullptr;
        End = nullptr;
        if (Bytes <= 0)
            return;
        Text = QByteArray(Bytes, Qt::Uninitialized);
        Free = Text.data(); // not shared yet: no copy
        End = Free + Bytes;
    }

    // Value converted with Table into the room; false, and Out untouched,
    // for an empty value and when the room is used up.
    bool Take(QByteArrayView Value, const TByteTable* Table, QByteArray& Out)
    {
        const qsizetype size = Value.size();
        if (size == 0 || End - Free < size + 1)
            return false;
        char* const first = Free;
        std::memcpy(first, Value.data(), std::size_t(size));
        Convert(first, first + size, Table);
        first[size] = '\0';
        Free += size + 1;
        QByteArray::DataPointer& text = Text.data_ptr();
        text.d_ptr()->ref();
        Out = QByteArray(QByteArray::DataPointer(text.d_ptr(), first, size));
        return true;
    }
};

// ---------------------------------------------------------------------------

QUORVEX_FIELDS(TBDTFeld)
{
    return {
        Field("Kennung", &TBDTFeld::Kennung, &TBDTFeld::SetKennung),
        Field("Wert", &TBDTFeld::Wert, &TBDTFeld::SetWert),
    };
}

// ---------------------------------------------------------------------------
// Room for the records and fields a reading makes. A reader knows how many
// lines become records and fields before it makes them, and one allocation for
// many rows instead of one per line is most of what reading a large file
// costs. A block is freed with its last row; a freed row's room is poisoned for
// the address sanitizer, so a row used after it was freed is still caught.
// Rows by the thousand come in blocks of one large page each: faulting in the
// fresh memory of a large file's rows page by page took most of its reading.

namespace {

constexpr std::size_t RoundUp(std::size_t Size)
{
    constexpr std::size_t align = alignof(std::max_align_t);
    return (Size + align - 1) / align * align;
}

struct TRowBlock
{
    int Capacity = 0;
    int Used = 0;
    int Live = 0;
    bool Open = true;   // rows are still made from it
    bool Large = false; // one large page of its own
};

// In front of every row: the block it lies in, none for a row of its own.
struct TRowHeader
{
    TRowBlock* Block;
};

constexpr std::size_t BlockHeaderSize = RoundUp(sizeof(TRowBlock));
constexpr std::size_t RowHeaderSize = RoundUp(sizeof(TRowHeader));

std::byte* SlotsOf(TRowBlock* Block)
{
    return reinterpret_cast<std::byte*>(Block) + BlockHeaderSize;
}

// The blocks the rows of one class being read come from, for as many rows as
// Open was told; closed by the next Open or at the end of the reading. Blocks
// hold a bounded number of rows: as many as fill one large page while that
// many are still to come, else a small number from the allocator, so that the
// last rows of a reading take no large page they would not fill.
template <class Row> class TRowBlocks
{
public:
    static constexpr qsizetype MaxBlockRows = 128;
    static constexpr std::size_t SlotSize = RowHeaderSize + RoundUp(sizeof(Row));

    TRowBlocks() = default;
    TRowBlocks(const TRowBlocks&) = delete;
    TRowBlocks& operator=(const TRowBlocks&) = delete;
    ~TRowBlocks() { Close(); }

    void Open(qsizetype Count)
    {
        Close();
        FRemaining = Count;
        FOuter = std::exchange(Current(), this);
        FIsOpen = true;
    }

    void Close()
    {
        CloseBlock();
        FRemaining = 0;
        if (FIsOpen)
            Current() = FOuter;
        FIsOpen = false;
    }

    static void* New(std::size_t Size)
    {
        TRowBlock* block = nullptr;
        std::byte* slot = nullptr;
        // A derived class is larger and gets room of its own.
        if (TRowBlocks* blocks = Current(); blocks && Size == sizeof(Row))
            slot = blocks->Take(block);
        if (!slot)
            slot = static_cast<std::byte*>(::operator new(RowHeaderSize + Size));
        new (slot) TRowHeader{block};
        return slot + RowHeaderSize;
    }

    static void Delete(void* RowRoom)
    {
        if (!RowRoom)
            return;
        std::byte* slot = static_cast<std::byte*>(RowRoom) - RowHeaderSize;
        TRowBlock* block = reinterpret_cast<TRowHeader*>(slot)->Block;
        if (!block) {
            ::operator delete(slot);
            return;
        }
        ASAN_POISON_MEMORY_REGION(slot, SlotSize);
        if (--block->Live == 0 && !block->Open)
            FreeBlock(block);
    }

private:
    // The blocks taking rows of this class on this thread now, if any.
    static TRowBlocks*& Current()
    {
        thread_local TRowBlocks* current = nullptr;
        return current;
    }

    static void FreeBlock(TRowBlock* Block)
    {
        ASAN_UNPOISON_MEMORY_REGION(SlotsOf(Block), std::size_t(Block->Capacity) * SlotSize);
        const bool large = Block->Large;
        Block->~TRowBlock();
        if (large)
            LargePages::Unmap(Block, LargePages::PageSize());
        else
            ::operator delete(Block);
    }

    // A block of one large page when the rows still to come fill one.
    static TRowBlock* NewLargeBlock(qsizetype Remaining)
    {
        const std::size_t page = LargePages::PageSize();
        const auto capacity = qsizetype((page - BlockHeaderSize) / SlotSize);
        if (capacity <= MaxBlockRows || Remaining < capacity)
            return nullptr;
        void* room = LargePages::Map(page);
        return room ? new (room) TRowBlock{int(capacity), 0, 0, true, true} : nullptr;
    }

    // Room for one row and its header; none when the planned rows are made.
    std::byte* Take(TRowBlock*& Block)
    {
        if (!FBlock || FBlock->Used == FBlock->Capacity) {
            CloseBlock();
            // A single row gains nothing from a block.
            if (FRemaining < 2)
                return nullptr;
            FBlock = NewLargeBlock(FRemaining);
            if (!FBlock) {
                const qsizetype capacity = std::min(FRemaining, MaxBlockRows);
                void* room = ::operator new(BlockHeaderSize + std::size_t(capacity) * SlotSize);
                FBlock = new (room) TRowBlock{int(capacity)};
            }
            FRemaining -= FBlock->Capacity;
            ASAN_POISON_MEMORY_REGION(SlotsOf(FBlock), std::size_t(FBlock->Capacity) * SlotSize);
        }
        std::byte* slot = SlotsOf(FBlock) + std::size_t(FBlock->Used++) * SlotSize;
        ++FBlock->Live;
        ASAN_UNPOISON_MEMORY_REGION(slot, SlotSize);
        Block = FBlock;
        return slot;
    }

    void CloseBlock()
    {
        if (!FBlock)
            return;
        FBlock->Open = false;
        if (FBlock->Live == 0)
            FreeBlock(FBlock);
        FBlock = nullptr;
    }

    TRowBlock* FBlock = nullptr;
    qsizetype FRemaining = 0;
    TRowBlocks* FOuter = nullptr;
    bool FIsOpen = false;
};

using TFieldBlocks = TRowBlocks<TBDTFeld>;
using TRecordBlocks = TRowBlocks<TBDTSatz>;

} // namespace

void* TBDTFeld::operator new(std::size_t Size)
{
    return TFieldBlocks::New(Size);
}

void TBDTFeld::operator delete(void* Field)
{
    TFieldBlocks::Delete(Field);
}

void* TBDTSatz::operator new(std::size_t Size)
{
    return TRecordBlocks::New(Size);
}

void TBDTSatz::operator delete(void* Record)
{
    TRecordBlocks::Delete(Record);
}

// ---------------------------------------------------------------------------

TBDTFeld::TBDTFeld(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    SetChanged(false);
}

TBDTFelder* TBDTFeld::Parent() const
{
    return static_cast<TBDTFelder*>(Collection());
}

QByteArray TBDTFeld::ToString() const
{
    return LineText(FKennung, FWert);
}

double TBDTFeld::GetAsDate() const
{
    const auto fault = [this](const QString& Reason) {
        if (!Reporting())
            return 0.0;
        TReportText text(FKennung.size() + FWert.size() + Reason.size() + 32);
        text << u"TBDTFeld.GetAsDate... Feld ";
        text.Bytes(FKennung) << u" \"";
        text.Bytes(FWert) << u"\": " << Reason;
        Report(ptException, text.Take());
        return 0.0;
    };
    try {
        const QByteArrayView wert(FWert);
        if (wert.trimmed().isEmpty())
            return 0;
        QByteArrayView w = wert;
        std::array<char, 8> swapped; // yyyymmdd turned into ddmmyyyy
        if (wert.size() >= 8) {
            const int day = ValueToInt(wert.sliced(0, 2)).value_or(0);
            const int month = ValueToInt(wert.sliced(2, 2)).value_or(0);
            const int year = ValueToInt(wert.sliced(4, 4)).value_or(0);
            // Read as ddmmyyyy a yyyymmdd value always has a year below 1900;
            // there is no upper bound, so dates of every later year stay dates.
            if (year < 1900 || day > 31 || month < 1 || month > 12) {
                std::copy_n(wert.data() + 6, 2, swapped.data());
                std::copy_n(wert.data() + 4, 2, swapped.data() + 2);
                std::copy_n(wert.data(), 4, swapped.data() + 4);
                w = QByteArrayView(swapped.data(), qsizetype(swapped.size()));
            }
        }
        // Blanks after the date (fixed-width exports pad with them) carry no time.
        const QByteArrayView hourText = Part(wert, 9, 2).trimmed();
        const QByteArrayView minuteText = Part(wert, 12, 2);
        // Fewer than six characters are no date; no text is made for them.
        const double date = w.size() < 6 ? 0 : DateTimeUtils::BDTDateToDateTime(w, 29, true);
        if (date == 0) {
            if (!Reporting())
                return 0;
            TReportText text(FKennung.size() + FWert.size() + 56);
            text << u"TBDTFeld.GetAsDate... Feld ";
            text.Bytes(FKennung) << u": kein gültiges Datum \"";
            text.Bytes(FWert) << u"\"";
            Report(ptError, text.Take());
            return 0;
        }
        if (hourText.isEmpty())
            return date;
        // A damaged time is an ordinary fault of the value: reported, not thrown.
        const auto hour = ValueToInt(hourText);
        const auto minute = ValueToInt(minuteText);
        if (!hour || !minute)
            return fault(QStringLiteral("Uhrzeit ist keine Zahl"));
        const auto time = DateFormat::TryEncodeTime(*hour, *minute, 0);
        if (!time)
            return fault(QStringLiteral("ungültige Uhrzeit"));
        return DateFormat::ComposeDateTime(date, *time);
    } catch (const std::exception& e) {
        return fault(QString::fromUtf8(e.what()));
    }
}

void TBDTFeld::SetAsDate(double Value)
{
    const double day = std::trunc(Value);
    if (day == 0 || !DateFormat::IsValid(day))
        SetWert(QByteArray());
    else
        SetWert(CodePage::UnicodeToAnsi(DateFormat::FormatDateTime(QStringLiteral("yyyymmdd"), day)));
}

QString TBDTFeld::GetAsFormatDate() const
{
    // No date is no text, not the calendar's day 0.
    const double date = GetAsDate();
    return date == 0 ? QString() : DateFormat::FormatDateTime(QStringLiteral("dd.mm.yyyy"), date);
}

double TBDTFeld::GetAsTime() const
{
    // Only four or six characters besides the separators ":,." make a time;
    // other values are 0 without a text made for them. Counting stops at the
    // seventh: long values are common and none of them is a time.
    qsizetype rest = 0;
    for (const char* c = FWert.cbegin(); c != FWert.cend() && rest <= 6; ++c)
        rest += *c != ':' && *c != ',' && *c != '.';
    if (rest != 4 && rest != 6)
        return 0;
    const auto time = DateTimeUtils::BDTTimeToDateTime(Ansi(FWert));
    if (!time) {
        if (!Reporting())
            return 0;
        TReportText text(FKennung.size() + FWert.size() + 56);
        text << u"TBDTFeld.GetAsTime... Feld ";
        text.Bytes(FKennung) << u": keine gültige Uhrzeit \"";
        text.Bytes(FWert) << u"\"";
        Report(ptException, text.Take());
        return 0;
    }
    return *time;
}

void TBDTFeld::SetAsTime(double Value)
{
    if (Value == 0 || !DateFormat::IsValid(Value))
        SetWert(QByteArray());
    else
        SetWert(CodePage::UnicodeToAnsi(DateFormat::FormatDateTime(QStringLiteral("hhnn"), Value)));
}

QByteArray TBDTFeld::GetAsGeschlecht() const
{
    if (FWert.size() == 1) {
        switch (FWert[0]) {
        case '2':
        case 'w':
        case 'W':
        case 'f':
        case 'F':
            return QByteArrayLiteral("w");
        case '1':
        case 'm':
        case 'M':
            return QByteArrayLiteral("m");
        case 'd':
        case 'D':
            return QByteArrayLiteral("d");
        default:
            break;
        }
    }
    return QByteArrayLiteral("u");
}

QString TBDTFeld::DisplayString() const
{
    if (BDTManager->FeldKennungToFeldTyp(FKennung) == BDTFeldTypDatum && !FWert.isEmpty()) {
        const double date = GetAsDate();
        return date == 0 ? QString() : DateFormat::DateToStr(date);
    }
    return Ansi(FWert);
}

QString TBDTFeld::DisplayHint() const
{
    return Ansi(FWert);
}

// ---------------------------------------------------------------------------

QUORVEX_FIELDS(TBDTFelder)
{
    return {};
}

TBDTFeld* TBDTFelder::AddEx(const QByteArray& aKennung, const QByteArray& aValue)
{
    TBDTFeld* feld = Add();
    // Set directly: the list has told its change already.
    feld->BeginUpdate();
    feld->SetKennung(aKennung);
    feld->SetWert(aValue);
    feld->EndUpdate();
    return feld;
}

TBDTFeld* TBDTFelder::AddRead(const QByteArray& aKennung, const QByteArray& aValue)
{
    std::unique_ptr<TBDTFeld> feld;
    {
        TRowForReading forReading; // an xDT line has no identifiers to make
        feld = std::make_unique<TBDTFeld>(this);
    }
    feld->OnChange = [this](TPersistent* Sender) { ItemChanged(Sender); };
    feld->FKennung = aKennung;
    feld->FWert = aValue;
    return static_cast<TBDTFeld*>(FItems.emplace_back(std::move(feld)).get());
}

const TBDTFeld* TBDTFelder::FirstOfKennung(const QByteArray& aKennung) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Kennung() == aKennung)
            return GetItem(i);
    return nullptr;
}

QByteArray TBDTFelder::ValueFromKennung(const QByteArray& aKennung) const
{
    const TBDTFeld* feld = FirstOfKennung(aKennung);
    return feld ? feld->Wert() : QByteArray();
}

QString TBDTFelder::DateFromKennung(const QByteArray& aKennung) const
{
    const TBDTFeld* feld = FirstOfKennung(aKennung);
    return feld ? feld->GetAsFormatDate() : QString();
}

double TBDTFelder::DateFromKennungEx(const QByteArray& aKennung) const
{
    const QString text = DateFromKennung(aKennung);
    // Read back in the one form it was written in, dd.mm.yyyy.
    if (text.size() != 10 || text[2] != u'.' || text[5] != u'.')
        return 0;
    const auto day = NumberFormat::TryStrToInt(text.mid(0, 2));
    const auto month = NumberFormat::TryStrToInt(text.mid(3, 2));
    const auto year = NumberFormat::TryStrToInt(text.mid(6, 4));
    if (!day || !month || !year)
        return 0;
    return DateFormat::TryEncodeDate(*year, *month, *day).value_or(0);
}

TBDTSatz* TBDTFelder::Satz() const
{
    return dynamic_cast<TBDTSatz*>(Parent);
}

// ---------------------------------------------------------------------------

QUORVEX_FIELDS(TBDTSatz)
{
    return {
        Field("BDTFelder", &TBDTSatz::BDTFelder),
        Field("Kennung", &TBDTSatz::Kennung, &TBDTSatz::SetKennung),
        Field("Wert", &TBDTSatz::Wert, &TBDTSatz::SetWert),
        Field("Expanded", &TBDTSatz::Expanded, &TBDTSatz::SetExpanded),
    };
}

TBDTSatz::TBDTSatz(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    FBDTFelder.Parent = this;
    FBDTFelder.OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    SetChanged(false);
}

TBDTSatz::~TBDTSatz() = default;

TBDTSaetze* TBDTSatz::Parent() const
{
    return static_cast<TBDTSaetze*>(Collection());
}

QByteArray TBDTSatz::ToString() const
{
    return LineText(FKennung, FWert);
}

void TBDTSatz::UpdateSatzlaenge()
{
    qint64 total = FKennung.size() + FWert.size() + 5;
    TBDTFeld* satzlaenge = nullptr;
    for (int i = 0; i < FBDTFelder.Count(); ++i) {
        TBDTFeld* feld = FBDTFelder.GetItem(i);
        total += feld->LineLength();
        if (feld->Kennung() == "8100")
            satzlaenge = feld;
    }
    if (!satzlaenge)
        return;
    if (total > 99999) {
        Report(ptError,
               QStringLiteral("TBDTSatz.UpdateSatzlaenge... Satz %1: Satzlänge %2 hat keine fünf Stellen")
                   .arg(Ansi(FWert))
                   .arg(total));
        return;
    }
    satzlaenge->BeginUpdate();
    satzlaenge->SetWert(ZeroPadded(total, 5));
    satzlaenge->EndUpdate();
}

QByteArray TBDTSatz::ScanBSNR() const
{
    return FBDTFelder.ValueFromKennung("0201");
}

QByteArray TBDTSatz::ScanLANR() const
{
    return FBDTFelder.ValueFromKennung("0212");
}

// ---------------------------------------------------------------------------

QUORVEX_FIELDS(TBDTSaetze)
{
    return {};
}

TBDTSatz* TBDTSaetze::AddEx(const QByteArray& aKennung, const QByteArray& aWert)
{
    TBDTSatz* satz = Add();
    satz->BeginUpdate();
    satz->SetKennung(aKennung);
    satz->SetWert(aWert);
    satz->EndUpdate();
    return satz;
}

TBDTSatz* TBDTSaetze::AddRead(const QByteArray& aKennung, const QByteArray& aWert)
{
    std::unique_ptr<TBDTSatz> satz;
    {
        TRowForReading forReading;
        satz = std::make_unique<TBDTSatz>(this);
    }
    satz->OnChange = [this](TPersistent* Sender) { ItemChanged(Sender); };
    satz->FKennung = aKennung;
    satz->FWert = aWert;
    return static_cast<TBDTSatz*>(FItems.emplace_back(std::move(satz)).get());
}

int TBDTSaetze::IndexOfKennungAndWert(const QByteArray& aKennung, const QByteArray& aWert) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(GetItem(i)->Kennung(), aKennung) && SameTextAscii(GetItem(i)->Wert(), aWert))
            return i;
    return -1;
}

TBDTSatz* TBDTSaetze::BDTSatzOfKennungAndWert(const QByteArray& aKennung, const QByteArray& aWert) const
{
    const int index = IndexOfKennungAndWert(aKennung, aWert);
    return index < 0 ? nullptr : GetItem(index);
}

int TBDTSaetze::IndexOfWert(const QByteArray& aWert) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(GetItem(i)->Wert(), aWert))
            return i;
    return -1;
}

TBDTDatei* TBDTSaetze::Datei() const
{
    return dynamic_cast<TBDTDatei*>(Parent);
}

// ---------------------------------------------------------------------------
// The line-by-line reader's open file: read in blocks, split at CR LF, LF or CR.

struct TBDTDatei::TTextFile
{
    static constexpr qint64 BlockSize = 64 * 1024;

    explicit TTextFile(std::unique_ptr<QIODevice> Source) : Device(std::move(Source)) {}

    std::unique_ptr<QIODevice> Device;
    QByteArray Buffer;
    qsizetype Pos = 0;
    bool AtEnd = false;
    // A CR ended the last line; an LF right after it belongs to that line end.
    bool SkipLF = false;
    static constexpr qsizetype MaxKeptLine = 7 + TBDTDatei::MaxValueLength;
    // The whole length of the line ReadLine gave last, line end excluded.
    qint64 LastLength = 0;

    bool Fill()
    {
        if (AtEnd)
            return false;
        Buffer.remove(0, Pos);
        Pos = 0;
        // No more than is left of a file: a small file costs a small buffer.
        const qint64 want = Device->isSequential()
                                ? BlockSize
                                : std::clamp<qint64>(Device->size() - Device->pos(), 1, BlockSize);
        const qsizetype old = Buffer.size();
        Buffer.resize(old + qsizetype(want));
        const qint64 n = Device->read(Buffer.data() + old, want);
        Buffer.resize(old + qsizetype(std::max<qint64>(n, 0)));
        Ends = TLineEnds(Buffer.constData() + Buffer.size());
        if (n <= 0) {
            AtEnd = true;
            if (n < 0)
                throw std::runtime_error(Device->errorString().toStdString());
            return false;
        }
        return true;
    }

    // The next line, valid until the next call; nothing when the file is
    // used up. A line within the buffer is given where it lies, one that
    // crosses blocks is gathered in Long. Only the first MaxKeptLine bytes of
    // a line are kept, the rest is counted in LastLength: no reader uses
    // more, and a file without line ends must neither fill the memory nor be
    // scanned again for every block.
    std::optional<QByteArrayView> ReadLine()
    {
        Long.resize(0);
        bool crossing = false;
        qint64 length = 0;
        bool started = false;
        for (;;) {
            if (Pos >= Buffer.size() && !Fill())
                break;
            if (SkipLF) {
                SkipLF = false;
                if (Buffer[Pos] == '\n') {
                    ++Pos;
                    continue;
                }
            }
            started = true;
            const char* const begin = Buffer.constData() + Pos;
            const char* const end = Buffer.constData() + Buffer.size();
            const char* const stop = Ends.From(begin);
            const qsizetype n = stop - begin;
            length += n;
            Pos += n;
            if (stop != end && !crossing) {
                SkipLF = *stop == '\r';
                ++Pos;
                LastLength = length;
                return QByteArrayView(begin, std::min(n, MaxKeptLine));
            }
            crossing = true;
            if (Long.size() < MaxKeptLine)
                Long.append(begin, std::min(n, MaxKeptLine - Long.size()));
            if (stop != end) {
                SkipLF = *stop == '\r';
                ++Pos;
                break;
            }
        }
        if (!started)
            return std::nullopt;
        LastLength = length;
        return QByteArrayView(Long);
    }

private:
    QByteArray Long;
    // Line ends within Buffer, found anew after each Fill.
    TLineEnds Ends{nullptr};
};

QUORVEX_FIELDS(TBDTDatei)
{
    return {
        Field("BDTSaetze", &TBDTDatei::BDTSaetze),
        Field("FileName", &TBDTDatei::FileName, &TBDTDatei::SetFileName).As(tkLString),
        Field("CharCode", &TBDTDatei::CharCode, &TBDTDatei::SetCharCode),
        Event("OnNewBDTSatz"),
    };
}

TBDTDatei::TBDTDatei(TPersistent* AOwner)
    : Parent(AOwner), FBDTSaetze(std::make_unique<TBDTSaetze>()), FReport(std::make_unique<TLineReport>())
{
    FBDTSaetze->Parent = this;
    FBDTSaetze->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
}

TBDTDatei::~TBDTDatei() = default;

const QByteArray& TBDTDatei::ReadLine(QByteArrayView Line, bool Loose, TLineReport& LineReport,
                                      QByteArray& KennungRoom, QByteArray& Wert, qint64 Length,
                                      TValueRoom* Room)
{
    ++LineReport.LineNumber;
    QByteArrayView value;
    const QByteArray& Kennung = SharedShortText(Part(Line, Loose ? 0 : 3, 4), KennungRoom);
    if (Loose) {
        value = Part(Line, 5, MaxValueLength);
        if (!IsDigits(Kennung))
            LineReport.Bad({TLineFault::IdNotNumber, Line.size(), Kennung});
    } else {
        value = Part(Line, 7, MaxValueLength);
        if (const TLineFault fault = LineFault(Line, Length < 0 ? Line.size() : Length);
            fault.Kind != TLineFault::None)
            LineReport.Bad(fault);
    }
    const TByteTable* table = FCharCode == ccAutoDetect ? nullptr : TableFor(FCharCode, true);
    if (Kennung == KennungSatz && value.size() == 4) {
        // A record type: converted on the stack and shared with the records of the same type.
        std::array<char, 4> type;
        std::copy(value.begin(), value.end(), type.begin());
        Convert(type.data(), type.data() + type.size(), table);
        if (const QByteArray& shared = SharedShortText(QByteArrayView(type.data(), 4), Wert);
            &shared != &Wert)
            Wert = shared;
    } else if (!Room || !Room->Take(value, table, Wert)) {
        Wert = value.toByteArray();
        if (table && !Wert.isEmpty())
            Convert(Wert.data(), Wert.data() + Wert.size(), table);
    }
    if (Kennung == KennungZeichencode)
        SetCharCode(CharCodeOfValue(Wert, FCharCode));
    return Kennung;
}

bool TBDTDatei::Parse(const QByteArrayList* T, bool OnlyHeader, bool HasNowSätze)
{
    if (!T)
        return false;
    const TLineViews lines(T->cbegin(), T->cend());
    return ParseLines(lines, OnlyHeader, HasNowSätze, FFileName);
}

bool TBDTDatei::ParseLines(const std::vector<QByteArrayView>& T, bool OnlyHeader, bool HasNowSätze,
                           const QString& Source)
{
    const int count = int(T.size());
    if (ProgressManager)
        ProgressManager->Run(this, 0, count, Source);
    TLineReport report{QStringLiteral("TBDTDatei.Parse"), Source};
    bool result = false;
    TBDTSatz* open = nullptr;
    TBDTSatz* reported = nullptr;
    TRecordNotice notice;
    try {
        QByteArray kennungRoom; // an id that is not shared
        QByteArray wert;
        TValueRoom values;
        // Room for every record and each record's fields, made once, and
        // for all fields together: a header reading needs only a little.
        const qsizetype records = HasNowSätze ? 1 : std::count_if(T.cbegin(), T.cend(), IsRecordLine);
        // Loose lines are all fields of one record, from the first line on.
        const TRecordExtent loose = HasNowSätze ? ExtentOf(T.cbegin(), T.cend(), 5, false) : TRecordExtent{};
        values.Open(loose.ValueBytes);
        FBDTSaetze->Reserve(FBDTSaetze->Count() + records);
        TFieldBlocks blocks;
        TRecordBlocks recordBlocks;
        if (!OnlyHeader) {
            blocks.Open(count - (HasNowSätze ? 0 : records));
            recordBlocks.Open(records);
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray& kennung = ReadLine(T[i], HasNowSätze, report, kennungRoom, wert, -1, &values);
            if (i % 100 == 0 && ProgressManager)
                ProgressManager->Change(this, 0, count, i, Source);
            if (HasNowSätze) {
                if (!open) {
                    open = FBDTSaetze->AddRead(KennungSatz, QByteArrayLiteral("6100"));
                    notice.Opened(*FBDTSaetze, *open);
                    open->BDTFelder()->Reserve(loose.Fields);
                }
                open->BDTFelder()->AddRead(kennung, wert);
                notice.FieldAdded();
                continue;
            }
            if (kennung == KennungSatz) {
                if (OnlyHeader && StartsBody(kennung, wert))
                    break;
                if (open && OnNewBDTSatz) {
                    notice.Tell();
                    reported = open;
                    OnNewBDTSatz(this, open);
                }
                notice.Tell();
                open = FBDTSaetze->AddRead(KennungSatz, wert);
                notice.Opened(*FBDTSaetze, *open);
                const TRecordExtent extent = ExtentOf(T.cbegin() + i + 1, T.cend(), 7, true);
                open->BDTFelder()->Reserve(extent.Fields);
                values.Open(extent.ValueBytes);
            } else if (open) {
                open->BDTFelder()->AddRead(kennung, wert);
                notice.FieldAdded();
            }
        }
        blocks.Close();
        recordBlocks.Close();
        notice.Tell();
        if (OnNewBDTSatz && open && open != reported)
            OnNewBDTSatz(this, open);
        result = true;
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("TBDTDatei.Parse... ") + QString::fromUtf8(e.what()));
    }
    // The records read before a failure stay, and so does their notice.
    notice.Tell();
    report.Finish();
    if (ProgressManager)
        ProgressManager->Stop(this);
    return result;
}

bool TBDTDatei::LoadWholeFile(const QString& aFileName, bool OnlyHeader, bool HasNowSätze,
                              TCharCode aCharCode, const char* Method)
{
    FCharCode = aCharCode;
    const QString method = QString::fromUtf8(Method);
    TLogScope scope(method + QStringLiteral("... ") + aFileName);
    if (aFileName.isEmpty() || !QFileInfo::exists(aFileName)) {
        TraceLine(QStringLiteral("BDT-Datei ") + aFileName + QStringLiteral(" nicht vorhanden!"));
        return false;
    }
    QByteArray bytes;
    QString error;
    if (!FileSystem::ReadWholeFile(aFileName, bytes, &error)) {
        Report(ptException, method + QStringLiteral("... ") + aFileName + QStringLiteral(": ") + error);
        return false;
    }
    return LoadWholeBytes(std::move(bytes), aFileName, OnlyHeader, HasNowSätze, method);
}

bool TBDTDatei::LoadWholeBytes(QByteArray Bytes, const QString& aFileName, bool OnlyHeader, bool HasNowSätze,
                               const QString& Method)
{
    QByteArray text; // what the lines are views into
    TSplitLines split;
    try {
        text = DecodeFileText(Bytes);
        Bytes.clear();
        split = SplitLines(text, MaxLines);
    } catch (const std::exception& e) {
        Report(ptException, Method + QStringLiteral("... ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Reading only the header needs no more than the lines up to its end.
    if (!split.Complete && !(OnlyHeader && !HasNowSätze && HeaderEndsWithin(split.Lines))) {
        Report(ptError, TooManyLinesText(Method, aFileName, MaxLines));
        return false;
    }
    const bool result = ParseLines(split.Lines, OnlyHeader, HasNowSätze, aFileName);
    SetFileName(aFileName);
    Changed = false;
    return result;
}

bool TBDTDatei::LoadBDTFile(const QString& aFileName, bool OnlyHeader, TCharCode aCharCode)
{
    return LoadWholeFile(aFileName, OnlyHeader, false, aCharCode, "TBDTDatei.LoadBDTFile");
}

bool TBDTDatei::LoadBDTFileOhneSätze(const QString& aFileName, TCharCode aCharCode)
{
    return LoadWholeFile(aFileName, false, true, aCharCode, "TBDTDatei.LoadBDTFileOhneSätze");
}

bool TBDTDatei::LoadBDTFileEx(const QString& aFileName, TCharCode aCharCode)
{
    FCharCode = aCharCode;
    if (aFileName.isEmpty() || !QFileInfo::exists(aFileName))
        return false;
    QByteArray bytes;
    QString error;
    if (!FileSystem::ReadWholeFile(aFileName, bytes, &error)) {
        Report(ptException,
               QStringLiteral("TBDTDatei.LoadBDTFileEx... ") + aFileName + QStringLiteral(": ") + error);
        return false;
    }
    return StartRecords(bytes, aFileName);
}

bool TBDTDatei::StartRecords(const QByteArray& Bytes, const QString& aFileName)
{
    const QByteArray text = DecodeFileText(Bytes);
    const TSplitLines split = SplitLines(text, MaxLines);
    if (!split.Complete) {
        Report(ptError, TooManyLinesText(QStringLiteral("TBDTDatei.LoadBDTFileEx"), aFileName, MaxLines));
        return false;
    }
    SetFileName(aFileName);
    Lines = std::make_unique<QByteArrayList>();
    Lines->reserve(qsizetype(split.Lines.size()));
    for (QByteArrayView line : split.Lines)
        Lines->append(line.toByteArray());
    LinesCounter = 0;
    *FReport = TLineReport{QStringLiteral("TBDTDatei.ParseNextBDTSatz"), aFileName};
    Changed = false;
    return true;
}

bool TBDTDatei::LoadBDTBytes(const QByteArray& Bytes, bool OnlyHeader, TCharCode aCharCode)
{
    FCharCode = aCharCode;
    return LoadWholeBytes(Bytes, QString(), OnlyHeader, false, QStringLiteral("TBDTDatei.LoadBDTFile"));
}

bool TBDTDatei::LoadBDTBytesOhneSätze(const QByteArray& Bytes, TCharCode aCharCode)
{
    FCharCode = aCharCode;
    return LoadWholeBytes(Bytes, QString(), false, true, QStringLiteral("TBDTDatei.LoadBDTFileOhneSätze"));
}

bool TBDTDatei::LoadBDTBytesEx(const QByteArray& Bytes, TCharCode aCharCode)
{
    FCharCode = aCharCode;
    return StartRecords(Bytes, QString());
}

TBDTSatz* TBDTDatei::ParseNextBDTSatz()
{
    if (!Lines)
        return nullptr;
    TBDTSatz* satz = nullptr;
    TRecordNotice notice;
    try {
        QByteArray kennungRoom; // an id that is not shared
        QByteArray wert;
        TValueRoom values;
        TFieldBlocks blocks;
        while (LinesCounter >= 0 && LinesCounter < Lines->size()) {
            const QByteArray& line = (*Lines)[LinesCounter];
            if (satz && IsRecordLine(line))
                break; // the next record's line stays for the next call
            FReport->LineNumber = LinesCounter;
            ++LinesCounter;
            const QByteArray& kennung = ReadLine(line, false, *FReport, kennungRoom, wert, -1, &values);
            if (kennung == KennungSatz) {
                satz = FBDTSaetze->AddRead(KennungSatz, wert);
                notice.Opened(*FBDTSaetze, *satz);
                const TRecordExtent extent = ExtentOf(Lines->cbegin() + LinesCounter, Lines->cend(), 7, true);
                satz->BDTFelder()->Reserve(extent.Fields);
                blocks.Open(extent.Fields);
                values.Open(extent.ValueBytes);
            } else if (satz) {
                satz->BDTFelder()->AddRead(kennung, wert);
                notice.FieldAdded();
            }
        }
        notice.Tell();
        if (LinesCounter >= Lines->size())
            FReport->Finish();
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("TBDTDatei.ParseNextBDTSatz... ") + QString::fromUtf8(e.what()));
    }
    notice.Tell();
    return satz;
}

bool TBDTDatei::OpenBDTFileDOS(const QString& aFileName, TCharCode aCharCode)
{
    FCharCode = aCharCode;
    if (aFileName.isEmpty() || !QFileInfo::exists(aFileName))
        return false;
    auto device = std::make_unique<QFile>(aFileName);
    // Read in blocks of our own; Qt's buffer would be a second copy.
    if (!QFileInfo(aFileName).isFile() || !device->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Report(ptException, QStringLiteral("TBDTDatei.OpenBDTFileDOS... ") + aFileName +
                                QStringLiteral(": ") + device->errorString());
        return false;
    }
    StartLines(std::make_unique<TTextFile>(std::move(device)), aFileName);
    return true;
}

bool TBDTDatei::OpenBDTBytesDOS(const QByteArray& Bytes, TCharCode aCharCode)
{
    FCharCode = aCharCode;
    auto device = std::make_unique<QBuffer>();
    device->setData(Bytes);
    device->open(QIODevice::ReadOnly);
    StartLines(std::make_unique<TTextFile>(std::move(device)), QString());
    return true;
}

void TBDTDatei::StartLines(std::unique_ptr<TTextFile> File, const QString& aFileName)
{
    SetFileName(aFileName);
    TextFile = std::move(File);
    LastDOSLine.clear();
    *FReport = TLineReport{QStringLiteral("TBDTDatei.ParseNextBDTSatzDOS"), aFileName};
    Changed = false;
}

TBDTSatz* TBDTDatei::ParseNextBDTSatzDOS()
{
    if (!TextFile)
        return nullptr;
    TBDTSatz* satz = nullptr;
    int dropped = 0;
    TRecordNotice notice;
    try {
        QByteArray kennungRoom; // an id that is not shared
        QByteArray wert;
        QByteArray lookAhead; // the line LastDOSLine held, while it is read
        for (;;) {
            QByteArrayView line;
            if (!LastDOSLine.isNull()) {
                lookAhead = std::exchange(LastDOSLine, QByteArray());
                line = lookAhead;
            } else {
                const std::optional<QByteArrayView> next = TextFile->ReadLine();
                if (!next) {
                    FReport->Finish();
                    break;
                }
                line = *next;
            }
            if (satz && IsRecordLine(line)) {
                LastDOSLine = line.toByteArray();
                break;
            }
            const QByteArray& kennung =
                ReadLine(line, false, *FReport, kennungRoom, wert, TextFile->LastLength);
            wert.replace('\'', '\xB4');
            if (kennung == KennungSatz) {
                FBDTSaetze->Clear();
                satz = FBDTSaetze->AddRead(KennungSatz, wert);
                notice.Opened(*FBDTSaetze, *satz);
            } else if (satz && satz->BDTFelder()->Count() < MaxLines) {
                satz->BDTFelder()->AddRead(kennung, wert);
                notice.FieldAdded();
            } else if (satz && dropped++ == 0) {
                TReportText text(FFileName.size() + satz->Wert().size() + 96);
                text << u"TBDTDatei.ParseNextBDTSatzDOS... Datei " << FFileName << u": Satz ";
                text.Bytes(satz->Wert())
                    << u" hat mehr als " << MaxLines << u" Felder, die weiteren werden übergangen";
                Report(ptError, text.Take());
            }
        }
    } catch (const std::exception& e) {
        Report(ptException,
               QStringLiteral("TBDTDatei.ParseNextBDTSatzDOS... ") + QString::fromUtf8(e.what()));
    }
    notice.Tell();
    return satz;
}

bool TBDTDatei::CloseBDTFileDOS()
{
    TextFile.reset();
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool TBDTDatei::WriteLines(const QString& Method, bool LastLineEnd, QByteArray& Out) const
{
    Out.clear();
    const TByteTable* table = FCharCode == ccAutoDetect ? nullptr : TableFor(FCharCode, false);
    const auto refuse = [&](int Satz, const QByteArray& Kennung, const QString& Reason) {
        TReportText text(Method.size() + Kennung.size() + Reason.size() + 32);
        text << Method << u"... Satz " << Satz << u" Feld \"";
        text.Bytes(Kennung) << u"\": " << Reason;
        Report(ptError, text.Take());
        Out.clear();
        return false;
    };
    // Every line is its length (3 digits), id, value and CR LF: the text is
    // made in one allocation and each line written into it in place.
    qint64 size = 0;
    for (int s = 0; s < FBDTSaetze->Count(); ++s) {
        const TBDTSatz* satz = FBDTSaetze->GetItem(s);
        size += 3 + satz->Kennung().size() + satz->Wert().size() + 2;
        const TBDTFelder* felder = satz->BDTFelder();
        for (int f = 0; f < felder->Count(); ++f)
            size += 3 + felder->GetItem(f)->Kennung().size() + felder->GetItem(f)->Wert().size() + 2;
    }
    Out.reserve(qsizetype(std::min<qint64>(size, FileSystem::MaxWholeFileSize)));
    const auto add = [&](int Satz, const QByteArray& Kennung, const QByteArray& Wert) {
        if (Kennung.contains('\r') || Kennung.contains('\n') || Wert.contains('\r') || Wert.contains('\n'))
            return refuse(Satz, Kennung, QStringLiteral("Zeilenumbruch im Inhalt"));
        // An empty line reads back as a field with empty id and value, so it may stay.
        if (Kennung.size() != 4 && !(Kennung.isEmpty() && Wert.isEmpty()))
            return refuse(Satz, Kennung, QStringLiteral("Feldkennung hat nicht vier Zeichen"));
        const qsizetype length = Kennung.size() + Wert.size() + 5;
        if (length > 999)
            return refuse(Satz, Kennung, QStringLiteral("Zeile zu lang für die dreistellige Längenangabe"));
        if (!Out.isEmpty())
            Out += "\r\n";
        const qsizetype start = Out.size();
        const char digits[3] = {char('0' + length / 100), char('0' + length / 10 % 10),
                                char('0' + length % 10)};
        Out.append(digits, 3);
        Out += Kennung;
        Out += Wert;
        Convert(Out.data() + start, Out.data() + Out.size(), table);
        return true;
    };
    for (int s = 0; s < FBDTSaetze->Count(); ++s) {
        const TBDTSatz* satz = FBDTSaetze->GetItem(s);
        if (!add(s + 1, satz->Kennung(), satz->Wert()))
            return false;
        const TBDTFelder* felder = satz->BDTFelder();
        for (int f = 0; f < felder->Count(); ++f)
            if (!add(s + 1, felder->GetItem(f)->Kennung(), felder->GetItem(f)->Wert()))
                return false;
    }
    if (LastLineEnd && FBDTSaetze->Count() > 0)
        Out += "\r\n";
    return true;
}

bool TBDTDatei::SaveBDTFile(const QString& aFileName, TCharCode aCharCode)
{
    TLogScope scope(QStringLiteral("TBDTDatei.SaveBDTFile... ") + aFileName);
    FCharCode = aCharCode;
    try {
        QByteArray bytes;
        if (!WriteLines(QStringLiteral("TBDTDatei.SaveBDTFile"), true, bytes))
            return false;
        SetFileName(aFileName);
        QString error;
        if (!FileSystem::WriteWholeFile(aFileName, bytes, &error)) {
            Report(ptException,
                   QStringLiteral("TBDTDatei.SaveBDTFile... ") + aFileName + QStringLiteral(": ") + error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("TBDTDatei.SaveBDTFile... ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QByteArray TBDTDatei::SaveBDTToString(TCharCode aCharCode)
{
    TraceLine(QStringLiteral("TBDTDatei.SaveBDTToString..."));
    FCharCode = aCharCode;
    try {
        QByteArray text;
        if (!WriteLines(QStringLiteral("TBDTDatei.SaveBDTToString"), false, text))
            return QByteArray();
        return text;
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("TBDTDatei.SaveBDTToString... ") + QString::fromUtf8(e.what()));
        return QByteArray();
    }
}

// ---------------------------------------------------------------------------
// Counting and look-ups

int TBDTDatei::CountDistinct(const QByteArray& aKennung, int& Duplicates, QByteArray* Joined) const
{
    Duplicates = 0;
    QSet<QByteArray> seen;
    QByteArrayList distinct;
    for (int s = 0; s < FBDTSaetze->Count(); ++s) {
        const TBDTFelder* felder = FBDTSaetze->GetItem(s)->BDTFelder();
        for (int f = 0; f < felder->Count(); ++f) {
            const TBDTFeld* feld = felder->GetItem(f);
            if (feld->Kennung() != aKennung)
                continue;
            if (seen.contains(feld->Wert().toLower())) {
                ++Duplicates;
                continue;
            }
            seen.insert(feld->Wert().toLower());
            distinct.append(feld->Wert());
        }
    }
    if (Joined)
        *Joined = distinct.join(',');
    return int(distinct.size());
}

int TBDTDatei::AnzahlPatienten(int& Mehrfache)
{
    PatientCount = CountDistinct("3000", Mehrfache, nullptr);
    return PatientCount;
}

int TBDTDatei::AnzahlBSNRs()
{
    int duplicates = 0;
    BSNRCount = CountDistinct("0201", duplicates, &BSNRsString);
    return BSNRCount;
}

int TBDTDatei::AnzahlLANRs()
{
    int duplicates = 0;
    LANRCount = CountDistinct("0212", duplicates, &LANRsString);
    return LANRCount;
}

QByteArray TBDTDatei::BSNRs()
{
    if (BSNRsString.isEmpty())
        AnzahlBSNRs();
    return BSNRsString;
}

QByteArray TBDTDatei::LANRs()
{
    if (LANRsString.isEmpty())
        AnzahlLANRs();
    return LANRsString;
}

QByteArray TBDTDatei::FirstValueIn(const QByteArray& aKennung, const QByteArray& aSatzArt,
                                   bool NeedSatzKennung) const
{
    for (int s = 0; s < FBDTSaetze->Count(); ++s) {
        const TBDTSatz* satz = FBDTSaetze->GetItem(s);
        if (!aSatzArt.isNull() && satz->Wert() != aSatzArt)
            continue;
        if (NeedSatzKennung && satz->Kennung() != KennungSatz)
            continue;
        const TBDTFelder* felder = satz->BDTFelder();
        for (int f = 0; f < felder->Count(); ++f)
            if (felder->GetItem(f)->Kennung() == aKennung)
                return felder->GetItem(f)->Wert();
    }
    return QByteArray();
}

QByteArray TBDTDatei::FirstBSNR() const
{
    return FirstValueIn("0201", "0010", false);
}

QByteArray TBDTDatei::FirstLANR() const
{
    return FirstValueIn("0212", QByteArray(), false);
}

QByteArray TBDTDatei::BSNRFromAbrechnungsdatensatz() const
{
    return FirstValueIn("0201", "besa", true);
}

QByteArray TBDTDatei::LANRFromAbrechnungsdatensatz() const
{
    return FirstValueIn("0212", "besa", true);
}

QByteArray TBDTDatei::AbrechnungsQuartalFromAbrechnungsdatensatz() const
{
    return FirstValueIn("9204", "adt0", false);
}

int TBDTDatei::CountRecords(const QByteArray& aSatzArt) const
{
    int count = 0;
    for (int s = 0; s < FBDTSaetze->Count(); ++s) {
        const TBDTSatz* satz = FBDTSaetze->GetItem(s);
        if (satz->Kennung() == KennungSatz && satz->Wert() == aSatzArt)
            ++count;
    }
    return count;
}

int TBDTDatei::AerztlicheBehandlungenCount() const
{
    return CountRecords("0101");
}

int TBDTDatei::UeberweisungsfaelleCount() const
{
    return CountRecords("0102");
}

int TBDTDatei::NotfalldienstVertretungCount() const
{
    return CountRecords("0104");
}
