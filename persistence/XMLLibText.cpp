#include "persistence/XMLLibText.h"

#include "core/StrAdapter.h"
#include "core/StrAdapterEntity.h"
#include "platform/CodePage.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <typeinfo>

namespace XMLLib {

QString Text(const QByteArray& AByteText)
{
    return CodePage::AnsiToUnicode(AByteText);
}

QByteArray ByteText(const QString& AText)
{
    return CodePage::UnicodeToAnsi(AText);
}

bool IsAscii(QByteArrayView AText)
{
    // Eight bytes at a time: names and values are checked on every read.
    constexpr quint64 high = 0x8080808080808080ull;
    const char* p = AText.data();
    const char* end = p + AText.size();
    quint64 any = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; p < end; ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & high) == 0;
}

bool SameText(QByteArrayView A, QByteArrayView B)
{
    if (A == B)
        return true;
    // No character of the code page above 127 folds to one below it, so two
    // ASCII texts need no wide copies.
    if (IsAscii(A) && IsAscii(B))
        return A.compare(B, Qt::CaseInsensitive) == 0;
    return Text(A.toByteArray()).compare(Text(B.toByteArray()), Qt::CaseInsensitive) == 0;
}

namespace {

const TStringAdapter& FallbackAdapter()
{
    static const TStringAdapter adapter(QStringLiteral("UTF-8"), nullptr);
    return adapter;
}

const TStringAdapter& Adapter(const TStringAdapter* AAdapter)
{
    return AAdapter ? *AAdapter : FallbackAdapter();
}

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

} // namespace

namespace {

// Whether the adapter reads ASCII bytes as the same characters: one of the two
// built-in encodings (or none) behind an adapter that changes no rule.
bool KeepsAscii(const TStringAdapter& AAdapter)
{
    if (typeid(AAdapter) != typeid(TStringAdapter))
        return false;
    if (!AAdapter.HasEncoder())
        return true;
    // Encodings in which every ASCII byte stands for itself.
    const QString id = AAdapter.EncodingID().trimmed();
    return id.isEmpty() || id.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
           id.compare(QLatin1String("iso-8859-1"), Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray DecodeText(const TStringAdapter* AAdapter, const QByteArray& ABytes, TStringDataType AType)
{
    const TStringAdapter& adapter = Adapter(AAdapter);
    // Most texts are ASCII without entities: they come out as they went in,
    // without the round trip through wide text.
    if (IsAscii(ABytes) && (AType == sdtCDATA || !ABytes.contains('&')) && KeepsAscii(adapter))
        return ABytes;
    return ByteText(adapter.StringDecode(ABytes, AType));
}

QByteArray EncodeText(const TStringAdapter* AAdapter, const QByteArray& AByteText, TStringDataType AType)
{
    const TStringAdapter& adapter = Adapter(AAdapter);
    if (IsAscii(AByteText) && KeepsAscii(adapter)) {
        // ASCII that needs no entity is written as it is.
        static const TStringAdapterOptions defaults;
        const TSAEntityCoding coding = (adapter.Options() ? *adapter.Options() : defaults).EntityCoding;
        // What each byte takes, in element text and in an attribute value
        // (where line breaks and tabs are folded too): nothing, an entity, or
        // leaving out, as XML 1.0 cannot hold it. One look-up per byte, as a
        // value may be large.
        enum : std::uint8_t { Plain, Entity, LeftOut };
        static const std::array<std::array<std::uint8_t, 128>, 2> kinds = [] {
            std::array<std::array<std::uint8_t, 128>, 2> sets{};
            for (auto& set : sets) {
                for (const TEntityEntry& e : StrAdapterEntity::NamedEntities)
                    if (e.Unicode < 128)
                        set[e.Unicode] = Entity;
                for (char32_t c = 0; c < 0x20; ++c)
                    if (!IsXMLChar(c))
                        set[c] = LeftOut;
            }
            for (const char c : {'\n', '\r', '\t'})
                sets[1][size_t(c)] = Entity;
            return sets;
        }();
        const std::array<std::uint8_t, 128>& kind = kinds[AType == sdtAttributeValue ? 1 : 0];
        bool entities = false;
        qsizetype leftOut = 0;
        for (const char c : AByteText) {
            const std::uint8_t k = kind[size_t(uchar(c))];
            entities = entities || k == Entity;
            leftOut += k == LeftOut;
        }
        QByteArray text = AByteText;
        if (leftOut > 0) {
            TLeftOutCount::Add(leftOut);
            text.removeIf([&kind](char c) { return kind[size_t(uchar(c))] == LeftOut; });
        }
        if (AType == sdtCDATA || coding == saecDisabled || (coding == saecNamed && !entities))
            return text;
        return adapter.StringEncode(Text(text), AType);
    }
    return adapter.StringEncode(WithoutNonXMLChars(Text(AByteText)), AType);
}

bool IsXMLChar(char32_t ACode)
{
    if (ACode < 0x20)
        return ACode == 0x09 || ACode == 0x0A || ACode == 0x0D;
    if (ACode < 0xD800)
        return true;
    if (ACode < 0xE000)
        return false;
    if (ACode < 0x10000)
        return ACode != 0xFFFE && ACode != 0xFFFF;
    return ACode <= 0x10FFFF;
}

namespace {

thread_local TLeftOutCount* currentLeftOutCount = nullptr;

} // namespace

TLeftOutCount::TLeftOutCount() : fOuter(currentLeftOutCount)
{
    currentLeftOutCount = this;
}

TLeftOutCount::~TLeftOutCount()
{
    currentLeftOutCount = fOuter;
}

void TLeftOutCount::Add(qsizetype ACount)
{
    if (currentLeftOutCount)
        currentLeftOutCount->fCount += ACount;
}

QString WithoutNonXMLChars(const QString& AText)
{
    const qsizetype n = AText.size();
    const QChar* data = AText.constData();
    // The character at I and how many code units it takes; 0 for a lone surrogate.
    const auto at = [&](qsizetype I, int& Units) -> char32_t {
        const QChar c = data[I];
        Units = 1;
        if (c.isHighSurrogate() && I + 1 < n && data[I + 1].isLowSurrogate()) {
            Units = 2;
            return QChar::surrogateToUcs4(c, data[I + 1]);
        }
        return c.unicode();
    };
    // Most texts hold none of them: they are shared instead of copied.
    qsizetype first = 0;
    int units = 1;
    for (; first < n; first += units)
        if (!IsXMLChar(at(first, units)))
            break;
    if (first == n)
        return AText;
    QString out;
    out.reserve(n);
    out.append(data, first);
    qsizetype leftOut = 0;
    for (qsizetype i = first; i < n; i += units) {
        if (IsXMLChar(at(i, units)))
            out.append(data + i, units);
        else
            ++leftOut;
    }
    TLeftOutCount::Add(leftOut);
    return out;
}

QByteArray TrimBlanks(const QByteArray& AText)
{
    if (AText.isEmpty())
        return AText;
    const QByteArrayView trimmed = TrimBlanks(QByteArrayView(AText));
    // mid shares the bytes when nothing was trimmed.
    return AText.mid(trimmed.data() - AText.constData(), trimmed.size());
}

namespace {

// Whether all eight bytes of AWord are blanks: no high bit, and none above 32
// (adding 95 sets the high bit of exactly those).
bool AllBlank(quint64 AWord)
{
    constexpr quint64 high = 0x8080808080808080ull;
    constexpr quint64 over = 0x5F5F5F5F5F5F5F5Full;
    return ((AWord | (AWord + over)) & high) == 0;
}

} // namespace

// Eight bytes at a time: indentation runs long in written documents, and a
// test per byte is the slow part.
const char* SkipBlanks(const char* ABegin, const char* AEnd)
{
    const char* p = ABegin;
    for (quint64 word; AEnd - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (!AllBlank(word))
            break;
    }
    while (p < AEnd && IsBlank(*p))
        ++p;
    return p;
}

const char* SkipBlanksBack(const char* ABegin, const char* AEnd)
{
    const char* e = AEnd;
    for (quint64 word; e - ABegin >= 8; e -= 8) {
        std::memcpy(&word, e - 8, 8);
        if (!AllBlank(word))
            break;
    }
    while (e > ABegin && IsBlank(e[-1]))
        --e;
    return e;
}

QByteArrayView TrimBlanks(QByteArrayView AText)
{
    const char* b = SkipBlanks(AText.data(), AText.data() + AText.size());
    const char* e = SkipBlanksBack(b, AText.data() + AText.size());
    return QByteArrayView(b, e - b);
}

QByteArray TrimRightBlanks(const QByteArray& AText)
{
    qsizetype e = AText.size();
    while (e > 0 && IsBlank(AText[e - 1]))
        --e;
    return AText.left(e);
}

QByteArray RemoveChars(const QByteArray& AText, const char* AChars)
{
    // Most texts hold none of them: they are shared instead of copied.
    const auto removed = [AChars](char c) { return c != 0 && std::strchr(AChars, c); };
    if (std::none_of(AText.cbegin(), AText.cend(), removed))
        return AText;
    QByteArray out;
    out.reserve(AText.size());
    for (char c : AText)
        if (c == 0 || !std::strchr(AChars, c))
            out.append(c);
    return out;
}

qsizetype IndexOfNoCase(const QByteArray& AText, QByteArrayView AWhat, qsizetype AFrom)
{
    const qsizetype n = AText.size();
    const qsizetype m = AWhat.size();
    if (m == 0)
        return AFrom <= n ? AFrom : -1;
    const char* text = AText.constData();
    const char* what = AWhat.data();
    // A pattern whose first byte has no case (markup, a line break) finds its
    // candidates with memchr: most texts hold none, and the byte loop is the
    // slow part.
    const char first = what[0];
    const bool caseless = Lower(first) == first && !(first >= 'a' && first <= 'z');
    for (qsizetype i = std::max<qsizetype>(AFrom, 0); i + m <= n; ++i) {
        if (caseless) {
            const auto* at =
                static_cast<const char*>(std::memchr(text + i, first, std::size_t(n - m + 1 - i)));
            if (!at)
                return -1;
            i = at - text;
        }
        qsizetype k = 0;
        while (k < m && Lower(text[i + k]) == Lower(what[k]))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

QByteArray ReplaceNoCase(const QByteArray& AText, QByteArrayView AWhat, QByteArrayView AWith)
{
    qsizetype at = IndexOfNoCase(AText, AWhat);
    if (at < 0)
        return AText;
    QByteArray out;
    qsizetype from = 0;
    while (at >= 0) {
        out.append(AText.constData() + from, at - from);
        out.append(AWith);
        from = at + AWhat.size();
        at = IndexOfNoCase(AText, AWhat, from);
    }
    out.append(AText.constData() + from, AText.size() - from);
    return out;
}

namespace {

thread_local TNameCacheScope* currentNameCache = nullptr;

// One slot per hash: a miss only replaces the slot, so the cache stays small.
constexpr int kNameSlots = 256;
// Longer texts are kept only while their document is read.
constexpr qsizetype kKeptNameSize = 64;
thread_local std::array<QByteArray, kNameSlots> nameSlots;
// The slots that hold a longer text, so that a document's end looks at those only.
thread_local std::bitset<kNameSlots> longSlots;

} // namespace

TNameCacheScope::TNameCacheScope() : fOuter(currentNameCache)
{
    currentNameCache = this;
}

TNameCacheScope::~TNameCacheScope()
{
    currentNameCache = fOuter;
    if (fOuter || longSlots.none())
        return;
    for (std::size_t i = 0; i < longSlots.size(); ++i)
        if (longSlots.test(i))
            nameSlots[i] = QByteArray();
    longSlots.reset();
}

QByteArray SharedName(QByteArrayView AName)
{
    if (!currentNameCache || AName.isEmpty())
        return AName.toByteArray();
    const std::size_t i = qHash(AName) % kNameSlots;
    QByteArray& slot = nameSlots[i];
    if (slot != AName) {
        slot = AName.toByteArray();
        longSlots.set(i, slot.size() > kKeptNameSize);
    }
    return slot;
}

bool StartsWithNoCase(const char* APos, const char* AEnd, const char* AWhat)
{
    const std::size_t m = std::strlen(AWhat);
    if (std::size_t(AEnd - APos) < m)
        return false;
    // Qt folds Latin-1 letters too, but none of them to ASCII, and AWhat is
    // ASCII: the result is the same as folding ASCII alone, in one call.
    return QByteArrayView(APos, qsizetype(m))
               .compare(QByteArrayView(AWhat, qsizetype(m)), Qt::CaseInsensitive) == 0;
}

} // namespace XMLLib

namespace XMLLib {

bool ReadQuotedValue(const char*& APos, const char* AEnd, QByteArray& AValue, bool AEqualsRequired,
                     bool AApostropheAllowed)
{
    const char* p = APos;
    while (p < AEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    if (AEqualsRequired) {
        if (p >= AEnd || *p != '=')
            return false;
        ++p;
    }
    while (p < AEnd && *p != 0 && *p != '"' && !(AApostropheAllowed && *p == '\''))
        ++p;
    if (p >= AEnd || *p == 0)
        return false;
    const char quote = *p++;
    const char* start = p;
    while (p < AEnd && *p != quote && *p != 0)
        ++p;
    AValue = QByteArray(start, p - start);
    if (p < AEnd && *p == quote)
        ++p;
    APos = p;
    return true;
}

} // namespace XMLLib
