/*
 * Holds translated program texts in libraries: a library is a list of languages, a language a list
 * of words, and a word is addressed by its position, which must mean the same text in each
 * language. The first language is the master that supplies missing words to the others. A change
 * travels upwards through the OnChange callbacks from word to word list, language and library,
 * where it sets the changed flag. Libraries are stored as binary records whose read and write
 * order must match, and text files can update their words. Lookups go through the active language,
 * found by its GUID and cached as an index.
 */
#include "core/LanguageUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/FormatUtils.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"
#include "core/StreamUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "core/WStrings.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/NumberFormat.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <exception>
#include <optional>

// TranslateText searches the slots in this order. The array does not keep a library alive; the
// destructor of TLanguages clears the slots that point to it.
std::array<TLanguages*, 4> WordLibraries{};
TLanguageManager* LanguageManager = nullptr;

namespace {

using namespace StreamUtils;

const QString CRLF = QStringLiteral("\r\n");
// Stands for a line break inside a word, since a real one would end the line of the text file.
const QString LineMark = QStringLiteral("#>");
constexpr QChar ExportBar = QChar(0x00FE);
constexpr QChar ImportBar = QChar(0x00A6);

// Smallest stored sizes, so that a count can be checked against the bytes left.
constexpr qint64 MinWordRecord = 4 + 4 + 4 + 1 + 1 + 18;
// Follows the write order of TLanguage::SaveToStream with empty strings and no words: name and
// GUID counts, two flags, last edit, author count, creation date, word count with its 100 spare
// bytes, image index and 96 spare bytes, together 234. A change to the record needs a change here.
constexpr qint64 MinLanguageRecord = 4 + 4 + 1 + 1 + 8 + 4 + 8 + 4 + 100 + 4 + 96;

// Without a logger the text is dropped, so the code here also runs before one exists.
void Log(const QString& Text)
{
    if (Logger)
        Logger->Write(Text);
}


// Like Log, this does nothing while its manager is missing.
void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

// The messages thrown in this unit are made with toStdString, which gives UTF-8, so umlauts
// survive the way through the exception.
QString ExceptionText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A string of the library record: an int32 byte count and the bytes in the
// system code page; a count of 0 or less is the empty string. A count beyond
// the bytes left fails with "StreamReadError" as the value.
bool ReadLanString(QIODevice& F, QString& Value)
{
    const qint32 count = ReadInteger(F);
    if (count <= 0) {
        Value.clear();
        return true;
    }
    // Checked before reading, so a damaged count cannot request a huge block. On failure the
    // stream stands behind the count but before the bytes, so what is read afterwards is
    // meaningless and the caller has to give up the record.
    if (count > BytesLeft(F)) {
        Value = QString::fromLatin1(StreamReadErrorText);
        return false;
    }
    Value = CodePage::AnsiToUnicode(F.read(count));
    return true;
}

// The count is that of the encoded bytes, not of the characters, because ReadLanString reads
// exactly that many bytes. An empty string is a count of 0 alone. A short write throws, which the
// SaveToStream methods turn into false.
void WriteLanString(QIODevice& F, const QString& Value)
{
    const QByteArray bytes = CodePage::UnicodeToAnsi(Value);
    WriteInteger(F, qint32(bytes.size()));
    if (!bytes.isEmpty() && F.write(bytes) != bytes.size())
        throw EStreamError("Stream-Schreibfehler");
}

// Takes one byte, and any value other than 0 counts as true; WriteBool writes 0 or 1.
bool ReadBool(QIODevice& F)
{
    return ReadByte(F) != 0;
}

void WriteBool(QIODevice& F, bool Value)
{
    WriteByte(F, Value ? 1 : 0);
}

// A count of records that must fit into the bytes left.
qint32 ReadCount(QIODevice& F, qint64 MinRecordSize)
{
    // Noted before the count is read, so that the error message names the place of the count
    // itself.
    const qint64 at = F.pos();
    const qint32 count = ReadInteger(F);
    // With 320 bytes left and a smallest record of 32, a count of 10 passes and 11 is refused. The
    // word loader reserves memory by this count, so the check has to come first.
    if (count < 0 || count > BytesLeft(F) / MinRecordSize)
        throw EStreamError(QStringLiteral("Ungültige Anzahl %1 an Position %2").arg(count).arg(at).toStdString());
    return count;
}

// A text file as the word files come: UTF-8 or UTF-16 with a byte-order mark,
// else the system code page; split at CR LF, CR or LF, without an empty line
// after the last line break.
QStringList ReadTextLines(const QString& FileName, bool& Ok)
{
    // Stays false for a missing file; an existing empty file is a success with no lines.
    Ok = false;
    if (!QFileInfo(FileName).isFile())
        return {};
    const QByteArray bytes = File2Str(FileName);
    QString text;
    // The byte-order mark is cut off before decoding, because it would otherwise stick to the word
    // number in the first field.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else
        text = CodePage::AnsiToUnicode(bytes);
    // The pairs go first. If single CRs were replaced before, "a", CR, LF, "b" would become two
    // line breaks with an empty line between, and the import would take it for a word line.
    text.replace(CRLF, QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // Text that ends with a line break splits into one empty part too many. Just that one is
    // dropped; further blank lines at the end stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Ok = true;
    return lines;
}

// The fields of a word-file line, empty fields kept.
QStringList SplitFields(const QString& Line)
{
    QStringList fields;
    TTokenizer tokens(Line, 1, QStringLiteral("|"));
    while (!tokens.TokenEnd())
        fields << tokens.TokenNext();
    return fields;
}

// Delphi-style format patterns: "%" [index ":"] ["-"] [width] ["." precision]
// type, with the types d, u, x, s, f, n and "%%". Empty when the pattern does
// not fit the arguments.
std::optional<QString> FormatPattern(const QString& Pattern, const QVariantList& Args)
{
    QString out;
    // Index of the argument to use next. An explicit index moves it for the rest of the pattern:
    // in "%1:s %s" the first type takes argument 1 and the second takes argument 2.
    int next = 0;
    const qsizetype n = Pattern.size();
    // Returns -1 when no digit stands there, which keeps "no number" apart from 0. It stops once
    // the value reaches 100000, so the int cannot overflow; in "%1234567d" it reads 123456, and
    // the 7 left over is then rejected as an unknown type.
    auto readNumber = [&](qsizetype& i) -> int {
        int value = -1;
        while (i < n && Pattern[i].isDigit() && value < 100000)
            value = qMax(value, 0) * 10 + Pattern[i++].digitValue();
        return value;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (Pattern[i] != u'%') {
            out += Pattern[i];
            continue;
        }
        if (++i >= n)
            return std::nullopt;
        if (Pattern[i] == u'%') {
            out += u'%';
            continue;
        }
        // The number may be an index or a width; only the colon behind it tells which.
        int number = readNumber(i);
        if (i < n && Pattern[i] == u':') {
            if (number < 0)
                return std::nullopt;
            next = number;
            ++i;
            // The number was the index, so forget it and let a "-" and a width still follow.
            number = -1;
        }
        bool left = false;
        // A "-" counts only in front of the width, so it is not looked for once a width has been
        // read.
        if (number < 0 && i < n && Pattern[i] == u'-') {
            left = true;
            ++i;
        }
        const int width = number >= 0 ? number : readNumber(i);
        int precision = -1;
        if (i < n && Pattern[i] == u'.') {
            ++i;
            // A point without digits means precision 0, while -1 stands for no precision at all.
            precision = qMax(readNumber(i), 0);
        }
        // The pattern ended before its type, or it asks for more arguments than were given.
        // Surplus arguments are ignored.
        if (i >= n || next >= Args.size())
            return std::nullopt;
        const QVariant& arg = Args[next++];
        const int type = arg.metaType().id();
        // Types must fit strictly, without conversion: an int for "f" or a double for "d" makes
        // the whole pattern fail.
        const bool integral = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
                              type == QMetaType::ULongLong || type == QMetaType::Short ||
                              type == QMetaType::UShort || type == QMetaType::Long || type == QMetaType::ULong;
        const bool floating = type == QMetaType::Double || type == QMetaType::Float;
        const bool text = type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
        QString piece;
        switch (Pattern[i].toLower().unicode()) {
        case u'd':
        case u'u':
            if (!integral)
                return std::nullopt;
            // The sign is put back after the zero padding, so -5 with "%.3d" becomes "-005" and
            // not "0-5".
            piece = QString::number(qAbs(arg.toLongLong()));
            if (precision > piece.size())
                piece = QString(precision - piece.size(), u'0') + piece;
            if (arg.toLongLong() < 0)
                piece.prepend(u'-');
            break;
        case u'x':
            if (!integral)
                return std::nullopt;
            piece = QString::number(arg.toULongLong(), 16).toUpper();
            if (precision > piece.size())
                piece = QString(precision - piece.size(), u'0') + piece;
            break;
        case u's':
            if (!text)
                return std::nullopt;
            // A byte array is decoded with the system code page here, because the conversion of
            // QVariant would read it as UTF-8. For text the precision is a maximum length: "%.3s"
            // turns "Monday" into "Mon".
            piece = type == QMetaType::QByteArray ? CodePage::AnsiToUnicode(arg.toByteArray()) : arg.toString();
            if (precision >= 0)
                piece.truncate(precision);
            break;
        case u'f':
        case u'n': {
            if (!floating)
                return std::nullopt;
            // Two decimals unless the pattern names a precision, and at most 18.
            const int decimals = precision >= 0 ? qMin(precision, 18) : 2;
            piece = NumberFormat::FormatFixed(arg.toDouble(), decimals);
            if (Pattern[i].toLower() == u'n') {
                const TFormatSettings& s = FormatSettings::Current();
                // The whole-number part ends at the decimal separator, or at the end of the text
                // when there are no decimals.
                qsizetype end = piece.indexOf(s.DecimalSeparator);
                if (end < 0)
                    end = piece.size();
                const qsizetype start = piece.startsWith(u'-') ? 1 : 0;
                // Works from right to left, so an insertion does not move the places still to
                // come. For "-1234567.89" end is 8 and start is 1: separators go in at 5 and then
                // at 2, giving "-1,234,567.89". The test against start keeps "-123" from becoming
                // "-,123".
                for (qsizetype at = end - 3; at > start; at -= 3)
                    piece.insert(at, s.ThousandSeparator);
            }
            break;
        }
        default:
            return std::nullopt;
        }
        // The width only pads and does not cut: "%-5s" puts three spaces behind "ab", "%5s" puts
        // them in front.
        if (width > piece.size())
            piece = left ? piece + QString(width - piece.size(), u' ') : QString(width - piece.size(), u' ') + piece;
        out += piece;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Words

template <class V> void TWordItem::Store(V& Field, const V& Value)
{
    // Setting an equal value is no change, so the callback does not run and the library is not
    // marked for saving.
    if (Field == Value)
        return;
    Field = Value;
    Change();
}

void TWordItem::SetID(int Value)
{
    Store(FID, Value);
}

void TWordItem::SetText(const QString& Value)
{
    Store(FText, Value);
}

void TWordItem::SetBeschreibung(const QString& Value)
{
    Store(FBeschreibung, Value);
}

void TWordItem::SetUnVisible(bool Value)
{
    Store(FUnVisible, Value);
}

void TWordItem::SetCanUnVisible(bool Value)
{
    Store(FCanUnVisible, Value);
}

void TWordItem::Change()
{
    if (OnChange)
        OnChange(this);
}

// Writes the fields directly instead of through the setters, so the owner hears of one change
// rather than up to five. It reports even when the values were equal. The callback is not copied,
// so the word stays tied to its own list.
void TWordItem::Assign(const TWordItem& Source)
{
    if (&Source == this)
        return;
    FID = Source.FID;
    FText = Source.FText;
    FBeschreibung = Source.FBeschreibung;
    FUnVisible = Source.FUnVisible;
    FCanUnVisible = Source.FCanUnVisible;
    Change();
}

// Null for an index outside the list. The text lookups depend on this, since word numbers come
// from callers and a language may be shorter than expected.
TWordItem* TWordItems::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[std::size_t(Index)].get();
}

// Copies the values into the existing word, so pointers to it stay valid; an index outside the
// list is ignored.
void TWordItems::SetItem(int Index, const TWordItem& Value)
{
    if (TWordItem* item = GetItem(Index))
        item->Assign(Value);
}

// The words are held by unique_ptr, so the returned pointer survives later growth of the list, but
// not Delete, Clear, Assign or a load. The callback keeps the address of this list, which
// therefore has to stay in place while it owns words.
TWordItem* TWordItems::Add()
{
    auto item = std::make_unique<TWordItem>(this);
    item->OnChange = [this](TWordItem*) { Change(); };
    FItems.push_back(std::move(item));
    Change();
    return FItems.back().get();
}

// Later words move down by one, and with them the numbers under which they are looked up.
void TWordItems::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FItems.erase(FItems.begin() + Index);
    Change();
}

void TWordItems::Clear()
{
    FItems.clear();
    Change();
}

// Makes deep copies, so both lists own their words. The callback is set after a word is filled and
// the list is swapped at the end, which leaves a single change report. Pointers to the old words
// become invalid.
void TWordItems::Assign(const TWordItems& Source)
{
    if (&Source == this)
        return;
    std::vector<std::unique_ptr<TWordItem>> copies;
    for (const auto& word : Source.FItems) {
        auto copy = std::make_unique<TWordItem>(this);
        copy->Assign(*word);
        copy->OnChange = [this](TWordItem*) { Change(); };
        copies.push_back(std::move(copy));
    }
    FItems = std::move(copies);
    Change();
}

// Exact and case-sensitive; with equal texts the first position wins.
int TWordItems::IndexOfText(const QString& aText) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[std::size_t(i)]->Text() == aText)
            return i;
    return -1;
}

// Searches by the stored ID, which need not equal the position that GetItem takes. With duplicate
// IDs the first one wins.
TWordItem* TWordItems::WordItemOfID(int aID) const
{
    for (const auto& word : FItems)
        if (word->ID() == aID)
            return word.get();
    return nullptr;
}

// Writes one line per word in the order ID, text, description, hidden flag, may-be-hidden flag,
// such as "7|Save|Button|0|1". Bars and line breaks inside the texts are replaced, because they
// would otherwise split fields or lines.
QString TWordItems::Text() const
{
    auto escape = [](QString text) {
        text.replace(u'|', ExportBar);
        text.replace(CRLF, LineMark);
        return text;
    };
    QString lines;
    for (const auto& word : FItems)
        lines += QString::number(word->ID()) + u'|' + escape(word->Text()) + u'|' + escape(word->Beschreibung()) +
                 u'|' + (word->UnVisible() ? u'1' : u'0') + u'|' + (word->CanUnVisible() ? u'1' : u'0') + CRLF;
    return lines;
}

void TWordItems::Change()
{
    if (OnChange)
        OnChange(this);
}

// Builds the words in a local list and swaps it in at the end, so after an error the old words are
// still there. It raises no change; TLanguage::LoadFromStream does that through Assign.
bool TWordItems::LoadFromStream(QIODevice& F)
{
    try {
        const qint32 count = ReadCount(F, MinWordRecord);
        std::vector<std::unique_ptr<TWordItem>> words;
        words.reserve(std::size_t(count));
        for (qint32 i = 0; i < count; ++i) {
            auto word = std::make_unique<TWordItem>(this);
            word->FID = ReadInteger(F);
            bool ok = ReadLanString(F, word->FText);
            // The read stands before "&& ok", so it happens even after a failed first string. Both
            // results are then judged together.
            ok = ReadLanString(F, word->FBeschreibung) && ok;
            if (!ok)
                throw EStreamError(QStringLiteral("Stream-Lesefehler an Position %1").arg(F.pos()).toStdString());
            word->FUnVisible = ReadBool(F);
            word->FCanUnVisible = ReadBool(F);
            // Spare bytes of the record. This number and the 100 after the last word must equal
            // the zeros that SaveToStream writes, or what follows is read from the wrong place.
            SkipBytes(F, 18);
            word->OnChange = [this](TWordItem*) { Change(); };
            words.push_back(std::move(word));
        }
        SkipBytes(F, 100);
        FItems = std::move(words);
        return true;
    } catch (const std::exception& e) {
        Report(ptError, QStringLiteral("TWordItems.LoadFromStream... ") + ExceptionText(e));
        return false;
    }
}

// Fields go out in the order in which LoadFromStream reads them. After a failure F already holds
// part of the record, so the caller has to discard it.
bool TWordItems::SaveToStream(QIODevice& F) const
{
    try {
        WriteInteger(F, qint32(Count()));
        for (const auto& word : FItems) {
            WriteInteger(F, word->ID());
            WriteLanString(F, word->Text());
            WriteLanString(F, word->Beschreibung());
            WriteBool(F, word->UnVisible());
            WriteBool(F, word->CanUnVisible());
            WriteZeros(F, 18);
        }
        WriteZeros(F, 100);
        return true;
    } catch (const std::exception& e) {
        Report(ptError, QStringLiteral("TWordItems.SaveToStream... ") + ExceptionText(e));
        return false;
    }
}

// ---------------------------------------------------------------------------
// Languages

TLanguage::TLanguage(TLanguages* Parent) : FParent(Parent), FGUID(QString::fromLatin1(WMisc::NewGUIDText()))
{
    // Passes word changes on to the language. The GUID made at creation lasts until a load, Assign
    // or SetGUID replaces it.
    FWordItems.OnChange = [this](TWordItems*) { Change(); };
}

template <class V> void TLanguage::Store(V& Field, const V& Value)
{
    if (Field == Value)
        return;
    Field = Value;
    Change();
}

void TLanguage::SetName(const QString& Value)
{
    Store(FName, Value);
}

void TLanguage::SetGUID(const QString& Value)
{
    Store(FGUID, Value);
}

void TLanguage::SetCanEdit(bool Value)
{
    Store(FCanEdit, Value);
}

void TLanguage::SetCanDelete(bool Value)
{
    Store(FCanDelete, Value);
}

void TLanguage::SetLastEdit(double Value)
{
    Store(FLastEdit, Value);
}

void TLanguage::SetVerfasser(const QString& Value)
{
    Store(FVerfasser, Value);
}

void TLanguage::SetCreated(double Value)
{
    Store(FCreated, Value);
}

void TLanguage::SetImageIndex(int Value)
{
    Store(FImageIndex, Value);
}

void TLanguage::Change()
{
    if (OnChange)
        OnChange(this);
}

// The master is the first entry of the parent's list, so the role depends on position and not on a
// stored flag. A language without a parent counts as its own master.
bool TLanguage::IsMaster() const
{
    return !FParent || (FParent->Count() > 0 && FParent->GetItem(0) == this);
}

// Copies the GUID too, so the copy has the same identity as its source. Parent and callback stay
// as they were. The words come last, so that the single report is raised when the other fields are
// already in place.
void TLanguage::Assign(const TLanguage& Source)
{
    if (&Source == this)
        return;
    FName = Source.FName;
    FGUID = Source.FGUID;
    FCanEdit = Source.FCanEdit;
    FCanDelete = Source.FCanDelete;
    FLastEdit = Source.FLastEdit;
    FVerfasser = Source.FVerfasser;
    FCreated = Source.FCreated;
    FImageIndex = Source.FImageIndex;
    FWordItems.Assign(Source.FWordItems); // reports the change
}

// Refuses a name that another language has, ignoring case, and then leaves the old one. The
// language itself is skipped, so changing "english" to "English" works. The second parameter has
// no effect.
bool TLanguage::CheckChangeName(const QString& NewName, bool)
{
    if (FParent)
        for (int i = 0; i < FParent->Count(); ++i) {
            const TLanguage* other = FParent->GetItem(i);
            if (other != this && other->Name().compare(NewName, Qt::CaseInsensitive) == 0)
                return false;
        }
    SetName(NewName);
    return true;
}

// A master gets one new word appended per line. Another language is overwritten position by
// position and kept in step with the master: surplus lines are cut and missing words are copied
// from it. With three master words, an empty language and a file of two lines, words 0 and 1 come
// from the file and word 2 from the master.
bool TLanguage::LoadFromFile(const QString& FileName)
{
    bool ok = false;
    QStringList lines = ReadTextLines(FileName, ok);
    if (!ok)
        return false;
    // Also null when the parent has no languages yet; the file is then loaded as for a master.
    const TLanguage* master = IsMaster() ? nullptr : FParent->GetItem(0);
    if (master && lines.size() > master->WordItems().Count())
        lines.resize(master->WordItems().Count());
    auto unescape = [](QString text) { return text.replace(LineMark, CRLF); };
    for (int i = 0; i < lines.size(); ++i) {
        TWordItem* word = master ? FWordItems.GetItem(i) : nullptr;
        if (!word)
            word = FWordItems.Add();
        const QStringList fields = SplitFields(lines[i]);
        word->SetID(FormatUtils::TextToIntDef(fields.value(0), 0));
        word->SetText(unescape(fields.value(1)));
        word->SetBeschreibung(unescape(fields.value(2)));
    }
    // Starts at the present count, so words the language already had beyond the end of the file
    // are kept.
    if (master)
        for (int i = FWordItems.Count(); i < master->WordItems().Count(); ++i)
            FWordItems.Add()->Assign(*master->WordItems().GetItem(i));
    return true;
}

// Reads everything into locals first and changes the language only once the whole record was
// readable, so a failed load leaves it as it was.
bool TLanguage::LoadFromStream(QIODevice& F)
{
    try {
        QString name, guid, verfasser;
        bool ok = ReadLanString(F, name);
        ok = ReadLanString(F, guid) && ok;
        const bool canEdit = ReadBool(F);
        const bool canDelete = ReadBool(F);
        const double lastEdit = ReadDouble(F);
        ok = ReadLanString(F, verfasser) && ok;
        const double created = ReadDouble(F);
        if (!ok)
            throw EStreamError(QStringLiteral("Stream-Lesefehler an Position %1").arg(F.pos()).toStdString());
        TWordItems words;
        if (!words.LoadFromStream(F))
            return false;
        const qint32 imageIndex = ReadInteger(F);
        SkipBytes(F, 96);
        FName = name;
        // Languages are found by their GUID, so a record without one gets a new one.
        FGUID = guid.isEmpty() ? QString::fromLatin1(WMisc::NewGUIDText()) : guid;
        FCanEdit = canEdit;
        FCanDelete = canDelete;
        FLastEdit = lastEdit;
        FVerfasser = verfasser;
        FCreated = created;
        FImageIndex = imageIndex;
        // The words are copied rather than moved, because the callbacks of the temporary ones
        // point to the local list, which ends with this method.
        FWordItems.Assign(words);
        return true;
    } catch (const std::exception& e) {
        Report(ptError, QStringLiteral("TLanguage.LoadFromStream... ") + ExceptionText(e));
        return false;
    }
}

// The order of the fields is the file format: it must agree with LoadFromStream and with the sum
// in MinLanguageRecord.
bool TLanguage::SaveToStream(QIODevice& F) const
{
    try {
        WriteLanString(F, FName);
        WriteLanString(F, FGUID);
        WriteBool(F, FCanEdit);
        WriteBool(F, FCanDelete);
        WriteDouble(F, FLastEdit);
        WriteLanString(F, FVerfasser);
        WriteDouble(F, FCreated);
        if (!FWordItems.SaveToStream(F))
            return false;
        WriteInteger(F, FImageIndex);
        WriteZeros(F, 96);
        return true;
    } catch (const std::exception& e) {
        Report(ptError, QStringLiteral("TLanguage.SaveToStream... ") + ExceptionText(e));
        return false;
    }
}

// ---------------------------------------------------------------------------
// The library

TLanguages::TLanguages(const QString& aLanguagesFolder) : FLanguageFolder(aLanguagesFolder) {}

// Removes the library from the global slots, so that later lookups find null there and not a
// destroyed object.
TLanguages::~TLanguages()
{
    for (TLanguages*& slot : WordLibraries)
        if (slot == this)
            slot = nullptr;
}

TLanguage* TLanguages::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[std::size_t(Index)].get();
}

// Raises no change, so that the caller can set the name before listeners see the language. From
// here on, later changes to the language do reach the library.
TLanguage* TLanguages::AddUnnamed()
{
    auto language = std::make_unique<TLanguage>(this);
    language->OnChange = [this](TLanguage*) { Change(); };
    FItems.push_back(std::move(language));
    return FItems.back().get();
}

// The new language is already counted when the number is chosen: with two languages before, the
// first name tried is "Language4". The name is written directly, so listeners hear once, when it
// is complete.
TLanguage* TLanguages::Add()
{
    TLanguage* language = AddUnnamed();
    for (int number = Count() + 1;; ++number) {
        const QString name = QStringLiteral("Language%1").arg(number);
        if (IndexOfName(name) < 0) {
            language->FName = name;
            break;
        }
    }
    Change();
    return language;
}

void TLanguages::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FItems.erase(FItems.begin() + Index);
    Change();
}

void TLanguages::Clear()
{
    FItems.clear();
    Change();
}

// The new languages are created here and then filled, so their parent is this library and not the
// source.
void TLanguages::Assign(const TLanguages& Source)
{
    if (&Source == this)
        return;
    FItems.clear();
    for (const auto& language : Source.FItems)
        AddUnnamed()->Assign(*language);
    FActiveLanguageGUID = Source.FActiveLanguageGUID;
    // Looked up again in the new list, since the old index belonged to the languages just removed.
    FActiveLanguageIndex = IndexOfGUID(FActiveLanguageGUID);
    FVersion = Source.FVersion;
    FBibliothekenName = Source.FBibliothekenName;
    Change();
}

int TLanguages::IndexOfName(const QString& aName) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[std::size_t(i)]->Name().compare(aName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TLanguages::IndexOfGUID(const QString& aLanguageGUID) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[std::size_t(i)]->GUID().compare(aLanguageGUID, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An unknown GUID gives index -1, which GetItem turns into null.
TLanguage* TLanguages::LanguageOfGUID(const QString& aLanguageGUID) const
{
    return GetItem(IndexOfGUID(aLanguageGUID));
}

// Counts up until the name is free, ignoring case: with two languages and "Custom" it tries
// "Custom3", then "Custom4". The name is not reserved, so a second call gives the same one until a
// language takes it.
QString TLanguages::GetNewLanguageName(const QString& DefaultName) const
{
    for (int number = Count() + 1;; ++number) {
        const QString name = DefaultName + QString::number(number);
        if (IndexOfName(name) < 0)
            return name;
    }
}

// Tells whether there is an active language and repairs the cached index on the way, which is why
// a const method can write it. An index of -1 or past the end leads to a new search by GUID, so a
// language added later is still found.
bool TLanguages::CheckLanguage() const
{
    // The index is 0 from creation even before a language exists: only an
    // index inside the list counts.
    if (FActiveLanguageIndex != -1 && FActiveLanguageIndex < Count())
        return true;
    FActiveLanguageIndex = IndexOfGUID(FActiveLanguageGUID);
    return FActiveLanguageIndex != -1;
}

TLanguage* TLanguages::ActiveLanguage() const
{
    return CheckLanguage() ? GetItem(FActiveLanguageIndex) : nullptr;
}

const TWordItem* TLanguages::ActiveWord(int Index) const
{
    const TLanguage* language = ActiveLanguage();
    return language ? language->WordItems().GetItem(Index) : nullptr;
}

// Does not fail for a missing language or word but gives the fixed error text, which then shows up
// in place of the word.
QString TLanguages::Gw(int Index) const
{
    const TWordItem* word = ActiveWord(Index);
    return word ? word->Text() : QString::fromLatin1(LanguageErrorText);
}

// Fills the values into the word as a format pattern. A pattern that does not fit is reported and
// returned unformatted, so the user still sees a text.
QString TLanguages::Gwa(int Index, const QVariantList& Params) const
{
    const TWordItem* word = ActiveWord(Index);
    if (!word)
        return QString::fromLatin1(LanguageErrorText);
    if (const auto text = FormatPattern(word->Text(), Params))
        return *text;
    Report(ptError, QStringLiteral("TLanguages.Gwa... Wort %1: das Format \"%2\" passt nicht zu den Werten")
                        .arg(Index)
                        .arg(word->Text()));
    return word->Text();
}

// False as well when there is no active language or no such word, so a message without a text is
// not asked for.
bool TLanguages::WantVisibleMessage(int Index) const
{
    const TWordItem* word = ActiveWord(Index);
    return word && !word->UnVisible();
}

// Sets the flag in all languages, so the choice still holds after a switch to another one.
// Languages too short to have the word are skipped.
void TLanguages::SetVisibleMessage(int Index, bool Visible)
{
    for (const auto& language : FItems)
        if (TWordItem* word = language->WordItems().GetItem(Index))
            word->SetUnVisible(!Visible);
    Change();
}

// The index is refreshed before the comparison, so setting the same GUID again still brings it up
// to date after the list has changed. A GUID not in the list is kept with index -1 until
// CheckLanguage finds it.
void TLanguages::SetActiveLanguageGUID(const QString& Value)
{
    FActiveLanguageIndex = IndexOfGUID(Value);
    if (FActiveLanguageGUID == Value)
        return;
    FActiveLanguageGUID = Value;
    Change();
}

void TLanguages::SetVersion(int Value)
{
    if (FVersion == Value)
        return;
    FVersion = Value;
    Change();
}

void TLanguages::SetLastGermanFileImport(double Value)
{
    if (FLastGermanFileImport == Value)
        return;
    FLastGermanFileImport = Value;
    Change();
}

// Marks the library as changed but, unlike the other setters, does not call OnChange.
void TLanguages::SetBibliothekenName(const QString& Value)
{
    if (FBibliothekenName == Value)
        return;
    FBibliothekenName = Value;
    FChanged = true;
}

// The upper end of the change chain. CheckUpdates reads the flag to decide whether the library has
// to be written.
void TLanguages::Change()
{
    FChanged = true;
    if (OnChange)
        OnChange(this);
}

// Writes 100 spare bytes, the active GUID, version, languages, an unused number, the import date,
// the name and 980 spare bytes. The changed flag is cleared once the record is complete, whatever
// the target is.
bool TLanguages::SaveToStream(QIODevice& F)
{
    try {
        WriteZeros(F, 100);
        WriteLanString(F, FActiveLanguageGUID);
        WriteInteger(F, FVersion);
        WriteInteger(F, qint32(Count()));
        for (const auto& language : FItems)
            if (!language->SaveToStream(F))
                return false;
        WriteDouble(F, 0);
        WriteDouble(F, FLastGermanFileImport);
        WriteLanString(F, FBibliothekenName);
        WriteZeros(F, 980);
        FChanged = false;
        return true;
    } catch (const std::exception& e) {
        Report(ptError, QStringLiteral("TLanguages.SaveToStream... ") + ExceptionText(e));
        return false;
    }
}

// Appends the languages of the record to those already present, while GUID, version, import date
// and name are replaced. For a plain reload the library has to be empty first. Until the last byte
// is read, nothing in the library is touched.
bool TLanguages::LoadFromStream(QIODevice& F)
{
    try {
        SkipBytes(F, 100);
        QString activeGUID;
        if (!ReadLanString(F, activeGUID))
            throw EStreamError(QStringLiteral("Stream-Lesefehler an Position %1").arg(F.pos()).toStdString());
        const qint32 version = ReadInteger(F);
        // Tested before the languages are read, because the layout of a newer version is unknown
        // here. Older versions are read with the same layout.
        if (version > CurrentVersion) {
            Report(ptError, QStringLiteral("TLanguages.LoadFromStream... Version %1 wird nicht unterstützt")
                                .arg(version));
            return false;
        }
        const qint32 count = ReadCount(F, MinLanguageRecord);
        std::vector<std::unique_ptr<TLanguage>> languages;
        for (qint32 i = 0; i < count; ++i) {
            auto language = std::make_unique<TLanguage>(this);
            if (!language->LoadFromStream(F))
                return false;
            languages.push_back(std::move(language));
        }
        // Matches the unused 8-byte number that SaveToStream writes as 0.
        SkipBytes(F, 8);
        const double lastImport = ReadDouble(F);
        QString name;
        if (!ReadLanString(F, name))
            throw EStreamError(QStringLiteral("Stream-Lesefehler an Position %1").arg(F.pos()).toStdString());
        SkipBytes(F, 980);

        // The whole record was readable: take it.
        for (auto& language : languages) {
            // Connected only now, so filling the languages during the load does not mark the
            // library as changed.
            language->OnChange = [this](TLanguage*) { Change(); };
            FItems.push_back(std::move(language));
        }
        FActiveLanguageGUID = activeGUID;
        FVersion = version;
        FLastGermanFileImport = lastImport;
        FBibliothekenName = name;
        FChanged = false;
        return true;
    } catch (const std::exception& e) {
        Report(ptError, QStringLiteral("TLanguages.LoadFromStream... ") + ExceptionText(e));
        return false;
    }
}

bool TLanguages::SaveToFile(const QString& Filename)
{
    TLogScope log(QStringLiteral("TLanguages.SaveToFile..."));
    GlobalDefines::HourGlassOn();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The record is built in memory first, so the file is not touched when the library cannot be
    // written completely.
    bool ok = SaveToStream(buffer) && Str2File(buffer.data(), Filename);
    GlobalDefines::HourGlassOff();
    if (ok)
        FChanged = false;
    return ok;
}

bool TLanguages::LoadFromFile(const QString& Filename)
{
    if (!QFileInfo(Filename).isFile())
        return false;
    TLogScope log(QStringLiteral("TLanguages.LoadFromFile... ") + Filename);
    QByteArray bytes = File2Str(Filename);
    // The buffer reads from bytes without a copy, so bytes has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!LoadFromStream(buffer))
        return false;
    // A file without an active language makes its first one active.
    if (FActiveLanguageGUID.isEmpty()) {
        if (Count() > 0)
            FActiveLanguageGUID = FItems[0]->GUID();
    } else
        FActiveLanguageIndex = IndexOfGUID(FActiveLanguageGUID);
    FChanged = false;
    return true;
}

// The result has as many characters as the record has bytes, although two bytes share one
// character. The bytes 41 42 43 (hex) become the characters 4241, 0043 and 0000. The zeros at the
// end must not be trimmed, because LoadFromString takes the byte count from the length.
QString TLanguages::SaveToString()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!SaveToStream(buffer))
        return {};
    const QByteArray& bytes = buffer.data();
    // Two bytes per character fill the first half; the rest stays zero.
    QString text(bytes.size(), QChar(0));
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const quint8 low = quint8(bytes[i]);
        const quint8 high = i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0;
        text[i / 2] = QChar(char16_t(low | (high << 8)));
    }
    return text;
}

bool TLanguages::LoadFromString(const QString& S)
{
    if (S.isEmpty())
        return false;
    // As many bytes as S has characters, from the start of its storage.
    QByteArray bytes(S.size(), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char16_t unit = S[i / 2].unicode();
        // The reverse of SaveToString: an even byte is the low half of a character, an odd one the
        // high half. With three characters 4241, 0043 and 0000 this gives back 41 42 43.
        bytes[i] = char(i % 2 == 0 ? unit & 0xFF : unit >> 8);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(buffer);
}

QString TLanguages::GetDefaultLanguageFileName(const QString& FileName) const
{
    QString folder = FLanguageFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + FilesAndFoldersUtils::FileBaseName(FileName) + QStringLiteral(".Lan");
}

// Looks in each subfolder of the main folder for the named text file and takes the subfolder's
// name as the language name. The library is saved once, after the last import. Exceptions end in
// the log, so they do not reach the caller.
void TLanguages::CheckUpdates(const QString& UpdateMainFolder, const QString& UpdateFileName, bool MoveFiles)
{
    TLogScope log(QStringLiteral("TLanguages.CheckUpdates... ") + UpdateFileName);
    try {
        FilesAndFoldersUtils::ForceFolder(UpdateMainFolder);
        if (!FilesAndFoldersUtils::FolderExists(UpdateMainFolder))
            return;
        QStringList names;
        FilesAndFoldersUtils::GetFolderList(names, UpdateMainFolder, false);
        for (const QString& name : names) {
            const QString file = UpdateMainFolder + u'/' + name + u'/' + UpdateFileName + QStringLiteral(".txt");
            if (QFileInfo(file).isFile())
                ImportWords(name, file, UpdateMainFolder, MoveFiles);
        }
        // The flag also covers changes made before this call, so those are saved here too.
        if (FChanged) {
            const QString target = GetDefaultLanguageFileName(UpdateFileName);
            SaveToFile(target);
            if (!QFileInfo(target).isFile())
                Log(QStringLiteral("Die Sprachendatei ") + target + QStringLiteral(" konnte nicht erstellt werden!"));
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("Error in Languages.CheckUpdates... ") + ExceptionText(e));
    }
}

// Updates one language from a text file in which the first field of a line is the word's position.
// An unknown language is created: the first in the library becomes active and the master, a later
// one starts with the master's words so that its positions agree.
void TLanguages::ImportWords(const QString& LanguageName, const QString& FileName, const QString& UpdateMainFolder,
                             bool MoveFiles)
{
    TLogScope log(QStringLiteral("ImportWords..."));
    TLanguage* language = GetItem(IndexOfName(LanguageName));
    if (!language) {
        language = AddUnnamed();
        language->FName = LanguageName;
        language->FCanEdit = true;
        language->FCanDelete = true;
        language->FLastEdit = Clock::Now();
        language->FCreated = language->FLastEdit;
        language->FVerfasser = QStringLiteral("Automatic Import");
        if (Count() == 1)
            SetActiveLanguageGUID(language->GUID());
        else
            // Only the master's words: the new language keeps its own name,
            // identifier, flags, dates and author.
            language->WordItems().Assign(FItems[0]->WordItems());
    }
    const bool isMaster = language == FItems[0].get();

    bool ok = false;
    const QStringList lines = ReadTextLines(FileName, ok);
    if (!ok) {
        Log(QStringLiteral("TLanguages.CheckUpdates... ") + FileName + QStringLiteral(" kann nicht gelesen werden"));
        return;
    }
    auto unescape = [](QString text) { return text.replace(LineMark, CRLF).replace(ImportBar, u'|'); };
    for (const QString& line : lines) {
        const QStringList fields = SplitFields(line);
        const int number = FormatUtils::TextToIntDef(fields.value(0), 0);
        // The upper limit bounds the filling below; without it a single line with a huge number
        // would create that many words.
        if (number < 0 || number > MaxWordNumber) {
            Log(QStringLiteral("ImportWords Wortnummer ") + fields.value(0) + QStringLiteral(" ist ungültig"));
            continue;
        }
        TWordItems& words = language->WordItems();
        bool isNew = false;
        // Closes the gap up to the wanted position. With five words and number 7, positions 5, 6
        // and 7 are added as "Autofill", and 7 then gets its real text. The ID is the count after
        // adding minus one, which is the position.
        while (words.Count() <= number) {
            TWordItem* filler = words.Add();
            filler->SetID(words.Count() - 1);
            filler->SetText(QStringLiteral("Autofill"));
            filler->SetBeschreibung(QStringLiteral("Autofill"));
            isNew = true;
        }
        TWordItem* word = words.GetItem(number);
        word->SetID(number);
        word->SetText(unescape(fields.value(1)));
        word->SetBeschreibung(unescape(fields.value(2)));
        // The flags of a word that already existed stay as they are, so a message the user has
        // hidden is still hidden after an update.
        if (isNew) {
            word->SetUnVisible(fields.value(3) == QLatin1String("1"));
            word->SetCanUnVisible(fields.value(4) == QLatin1String("1"));
        }
        // When the master grows, the other languages get copies of the added words up to the same
        // position, so that a number means the same word in each of them. Words they already have
        // are not touched.
        if (isMaster)
            for (int i = 1; i < Count(); ++i) {
                TWordItems& other = FItems[std::size_t(i)]->WordItems();
                while (other.Count() <= number) {
                    const int at = other.Count();
                    TWordItem* copy = other.Add();
                    copy->Assign(*words.GetItem(at));
                    copy->SetID(at);
                }
            }
    }
    language->Change();
    FChanged = true;
    // Comes last, so the file is put away after its lines have been taken over.
    RecycleFile(LanguageName, FileName, UpdateMainFolder, MoveFiles);
}

// Moves an imported file into the language's Recycle folder, so that the next check does not
// import it again. The folder is created even when the file then stays where it is.
void TLanguages::RecycleFile(const QString& LanguageName, const QString& FileName, const QString& UpdateMainFolder,
                             bool MoveFiles)
{
    const QString recycle = UpdateMainFolder + u'/' + LanguageName + QStringLiteral("/Recycle");
    FilesAndFoldersUtils::ForceFolder(recycle);
    if (!FilesAndFoldersUtils::FolderExists(recycle)) {
        Log(QStringLiteral("TLanguages.CheckUpdates... ") + recycle + QStringLiteral(" fehlt"));
        return;
    }
    const QString target = recycle + u'/' + QFileInfo(FileName).fileName();
    // In these cases the file is left in place and only logged, so the next check imports it
    // again.
    if (LanguageName.compare(QLatin1String("German"), Qt::CaseInsensitive) == 0 ||
        (ApplicationManager && ApplicationManager->IsTeamFeldrumRechner()) || !MoveFiles) {
        Log(QStringLiteral("Ignore Languagefile ") + FileName + QStringLiteral(" move to ") + target);
        return;
    }
    if (FilesAndFoldersUtils::MoveFile(FileName, target))
        Log(QStringLiteral("Move Languagefile ") + FileName + QStringLiteral(" to ") + target);
    else
        Log(QStringLiteral("TLanguages.CheckUpdates... ") + FileName + QStringLiteral(" konnte nicht nach ") +
            target + QStringLiteral(" verschoben werden"));
}

// ---------------------------------------------------------------------------

namespace LanguageUtils {

QString Gw(int Index)
{
    const TLanguages* library = Languages();
    return library ? library->Gw(Index) : QString::fromLatin1(LanguageErrorText);
}

QString Gwa(int Index, const QVariantList& Params)
{
    const TLanguages* library = Languages();
    return library ? library->Gwa(Index, Params) : QString::fromLatin1(LanguageErrorText);
}

// Accepts null for the library and then answers false.
bool WantVisibleMessage(const TLanguages* Library, int Index)
{
    return Library && Library->WantVisibleMessage(Index);
}

// Finds the text among the master words of a library and returns the word at the same position of
// its active language. Later slots are asked only if the text was not found before. If no library
// has it, the last slot decides: a usable library there gives the error text, otherwise the result
// is Fallback.
QString TranslateText(const QString& Text, const QString& Fallback)
{
    QString result = Fallback;
    for (const TLanguages* library : WordLibraries) {
        if (!library || Text.isEmpty() || !library->CheckLanguage()) {
            result = Fallback;
            continue;
        }
        // CheckLanguage has confirmed an active language, so the list is not empty and item 0
        // exists.
        const TWordItems& master = library->GetItem(0)->WordItems();
        const int position = master.IndexOfText(Text);
        if (position < 0) {
            result = QString::fromLatin1(LanguageErrorText);
            continue;
        }
        // The active language may lack the word or have it empty; the master's text is then the
        // answer.
        const TWordItem* word = library->ActiveLanguage()->WordItems().GetItem(position);
        return word && !word->Text().isEmpty() ? word->Text() : master.GetItem(position)->Text();
    }
    return result;
}

} // namespace LanguageUtils

// ---------------------------------------------------------------------------

void TLanguageManager::TranslateGlobalWords()
{
    // Copies the words into global texts, which do not follow a later change of language, so this
    // has to run again after one. Without a library they keep their present values.
    TLogScope log(QStringLiteral("TLanguageManager.TranslateGlobalWords..."));
    const TLanguages* library = LanguageUtils::Languages();
    if (!library)
        return;
    // Seven words in a row: day 0 is word 753 and day 6 is word 759. The long names follow the
    // same pattern from 116 to 122.
    for (int day = 0; day < 7; ++day)
        WMisc::ShortDayNames[std::size_t(day)] = library->Gw(753 + day);
    for (int day = 0; day < 7; ++day)
        WMisc::LongDayNames[std::size_t(day)] = library->Gw(116 + day);
    using namespace StringsAndCharsUtils;
    YesUpperText = library->Gw(1051);
    NoUpperText = library->Gw(1052);
    YesText = library->Gw(368);
    NoText = library->Gw(1010);
    AndText = library->Gw(297);
    OrText = library->Gw(298);
    AndCapitalText = library->Gw(1011);
    OrCapitalText = library->Gw(1012);
}

// Answers three Windows LCTYPE values with the help of QLocale: the language in its own name, the
// language in English and the country in English. Any other value gives an empty result.
QByteArray TLanguageManager::GetWindowsLanguage(int LCTYPE) const
{
    const QLocale locale = QLocale::system();
    switch (LCTYPE) {
    case 0x0002:
        return CodePage::UnicodeToAnsi(locale.nativeLanguageName());
    case 0x1001:
        return CodePage::UnicodeToAnsi(QLocale::languageToString(locale.language()));
    case 0x1002:
        return CodePage::UnicodeToAnsi(QLocale::territoryToString(locale.territory()));
    default:
        return {};
    }
}

// 4097 is 0x1001, so despite its name this is the language in English and not the country. It is
// asked for once and then kept; the separate flag lets an empty answer count as known too.
const QByteArray& TLanguageManager::LandName()
{
    if (!FLandNameKnown) {
        FLandName = GetWindowsLanguage(4097);
        FLandNameKnown = true;
    }
    return FLandName;
}

bool TLanguageManager::WantVisibleMessageEX(const TLanguages* Languages, int Index) const
{
    return LanguageUtils::WantVisibleMessage(Languages, Index);
}

// The parameters of the message do not influence the answer.
bool TLanguageManager::WantVisibleMessageEXEX(const TLanguages* Languages, int Index, const QVariantList&) const
{
    return LanguageUtils::WantVisibleMessage(Languages, Index);
}
