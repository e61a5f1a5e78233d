#include "core/MemIniFile.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// The lines from At up to the next section header: as many keys as the
// section may take from there on. Counted ahead so that a section of many
// keys is sized once instead of growing (and so copying and re-indexing its
// keys) again and again.
qsizetype LinesOfSection(QStringView All, qsizetype At)
{
    qsizetype lines = 0;
    for (qsizetype next = All.indexOf(u'\n', At); next >= 0; next = All.indexOf(u'\n', next + 1)) {
        qsizetype first = next + 1;
        while (first < All.size() && (All[first] == u' ' || All[first] == u'\t'))
            ++first;
        if (first < All.size() && All[first] == u'[')
            break;
        ++lines;
    }
    return lines;
}

// Ini files are small; anything larger is not one of ours.
constexpr qint64 MaxIniFileSize = qint64(16) * 1024 * 1024;

QString OneLine(QString Text)
{
    Text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    Text.replace(u'\r', u' ');
    Text.replace(u'\n', u' ');
    return Text;
}

// UTF-8 as this store writes it; files from elsewhere in the system code page.
QString Decode(const QByteArray& Bytes)
{
    QByteArray bytes = Bytes;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? CodePage::AnsiToUnicode(bytes) : text;
}

// Two names are one exactly when their folded units are equal: every UTF-16
// unit folded as the comparison folds it (a low surrogate after a high one as
// the whole code point, any other unit alone).
char32_t FoldedAt(QStringView Name, qsizetype At)
{
    const char16_t unit = Name[At].unicode();
    char32_t code = unit;
    if (QChar::isLowSurrogate(unit) && At > 0 && QChar::isHighSurrogate(Name[At - 1].unicode()))
        code = QChar::surrogateToUcs4(Name[At - 1].unicode(), unit);
    return code < 0x80 ? (code >= 'A' && code <= 'Z' ? code + 32 : code) : QChar::toCaseFolded(code);
}

bool SameName(QStringView A, QStringView B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (A[i] != B[i] && FoldedAt(A, i) != FoldedAt(B, i))
            return false;
    return true;
}

} // namespace

quint64 TMemIniFile::TIndex::Hash(QStringView Name)
{
    // FNV-1a over the folded units, mixed at the end so that the low bits
    // that pick a slot depend on every unit.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (qsizetype i = 0; i < Name.size(); ++i) {
        hash ^= FoldedAt(Name, i);
        hash *= 0x100000001b3ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

template <class NameAt>
qsizetype TMemIniFile::TIndex::Find(QStringView Name, quint64 NameHash, NameAt&& ItemName) const
{
    if (FSlots.empty())
        return -1;
    // A slot holds the hash's high half beside the position, so that a
    // probe reads the names of true candidates only.
    const quint64 high = NameHash & ~quint64(0xffffffff);
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = size_t(NameHash) & mask;; slot = (slot + 1) & mask) {
        const quint64 entry = FSlots[slot];
        if (entry == 0)
            return -1;
        if ((entry & ~quint64(0xffffffff)) != high)
            continue;
        const qsizetype position = qsizetype(entry & 0xffffffff) - 1;
        if (SameName(ItemName(position), Name))
            return position;
    }
}

template <class NameAt> qsizetype TMemIniFile::TIndex::Find(QStringView Name, NameAt&& ItemName) const
{
    return Find(Name, Hash(Name), ItemName);
}

void TMemIniFile::TIndex::Add(quint64 NameHash)
{
    FHashes.push_back(NameHash);
    // At most half the slots in use keeps the runs short.
    if (FHashes.size() * 2 > FSlots.size()) {
        FSlots.assign(std::max<size_t>(16, FSlots.size() * 2), 0);
        for (size_t i = 0; i < FHashes.size(); ++i)
            Place(quint32(i));
    } else {
        Place(quint32(FHashes.size() - 1));
    }
}

void TMemIniFile::TIndex::Reserve(size_t Count)
{
    if (Count <= FHashes.capacity() && Count * 2 <= FSlots.size())
        return;
    // At least doubled: a section reserved for again and again in small
    // steps must not copy its index each time.
    if (Count > FHashes.capacity())
        FHashes.reserve(std::max(Count, FHashes.capacity() * 2));
    size_t room = std::max<size_t>(16, FSlots.size());
    while (room < Count * 2)
        room *= 2;
    if (room == FSlots.size())
        return;
    FSlots.assign(room, 0);
    for (size_t i = 0; i < FHashes.size(); ++i)
        Place(quint32(i));
}

void TMemIniFile::TIndex::Place(quint32 Position)
{
    const quint64 hash = FHashes[Position];
    const size_t mask = FSlots.size() - 1;
    size_t slot = size_t(hash) & mask;
    while (FSlots[slot] != 0)
        slot = (slot + 1) & mask;
    FSlots[slot] = (hash & ~quint64(0xffffffff)) | (quint64(Position) + 1);
}

template <class T> void TMemIniFile::TIndex::Rebuild(const std::vector<T>& Items, QString T::*Name)
{
    Clear();
    for (const T& item : Items)
        Add(Hash(item.*Name));
}

void TMemIniFile::TIndex::Clear()
{
    FHashes.clear();
    FSlots.clear();
}

TMemIniFile::TEntry* TMemIniFile::TSection::Find(const QString& Key)
{
    const qsizetype at = Index.Find(Key, [this](qsizetype i) { return QStringView(Entries[size_t(i)].Key); });
    return at < 0 ? nullptr : &Entries[size_t(at)];
}

void TMemIniFile::TSection::Add(const QString& Key, const QString& Value)
{
    Index.Add(TIndex::Hash(Key));
    Entries.push_back({Key, Value});
}

void TMemIniFile::TSection::AddIfNew(QStringView Key, QStringView Value)
{
    // One hash for the look-up and the index.
    const quint64 hash = TIndex::Hash(Key);
    if (Index.Find(Key, hash, [this](qsizetype i) { return QStringView(Entries[size_t(i)].Key); }) >= 0)
        return;
    Index.Add(hash);
    Entries.push_back({Key.toString(), Value.toString()});
}

void TMemIniFile::TSection::Reserve(size_t More)
{
    const size_t needed = Entries.size() + More;
    if (needed > Entries.capacity())
        Entries.reserve(std::max(needed, Entries.capacity() * 2));
    Index.Reserve(needed);
}

void TMemIniFile::TSection::Remove(const QString& Key)
{
    const qsizetype at = Index.Find(Key, [this](qsizetype i) { return QStringView(Entries[size_t(i)].Key); });
    if (at < 0)
        return;
    Entries.erase(Entries.begin() + at);
    Index.Rebuild(Entries, &TEntry::Key);
}

TMemIniFile::TMemIniFile(const QString& FileName) : FFileName(FileName)
{
    if (FileName.isEmpty() || !QFileInfo::exists(FileName))
        return;
    QByteArray bytes;
    QString error;
    if (!FileSystem::ReadWholeFile(FileName, bytes, &error, MaxIniFileSize)) {
        FReadError = error.isEmpty() ? QStringLiteral("cannot be read") : error;
        return;
    }
    SetText(Decode(bytes));
}

TMemIniFile::TSection* TMemIniFile::FindSection(const QString& Section)
{
    const qsizetype at =
        FSectionIndex.Find(Section, [this](qsizetype i) { return QStringView(FSections[size_t(i)].Name); });
    return at < 0 ? nullptr : &FSections[size_t(at)];
}

TMemIniFile::TSection& TMemIniFile::AddSection(const QString& Section)
{
    FSectionIndex.Add(TIndex::Hash(Section));
    FSections.push_back({Section, {}, {}});
    return FSections.back();
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& Section) const
{
    return const_cast<TMemIniFile*>(this)->FindSection(Section);
}

bool TMemIniFile::SectionExists(const QString& Section) const
{
    return FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& Section, const QString& Key) const
{
    const TSection* s = FindSection(Section);
    return s && s->Find(Key);
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    if (const TSection* s = FindSection(Section))
        if (const TEntry* e = s->Find(Key))
            return e->Value;
    return Default;
}

void TMemIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value)
{
    const QString section = OneLine(Section).trimmed();
    const QString key = OneLine(Key).trimmed();
    TSection* s = FindSection(section);
    if (!s)
        s = &AddSection(section);
    if (TEntry* e = s->Find(key))
        e->Value = OneLine(Value);
    else
        s->Add(key, OneLine(Value));
}

QStringList TMemIniFile::Sections() const
{
    QStringList names;
    for (const TSection& s : FSections)
        names << s.Name;
    return names;
}

QStringList TMemIniFile::Keys(const QString& Section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(Section))
        for (const TEntry& e : s->Entries)
            keys << e.Key;
    return keys;
}

void TMemIniFile::EraseSection(const QString& Section)
{
    const qsizetype at =
        FSectionIndex.Find(Section, [this](qsizetype i) { return QStringView(FSections[size_t(i)].Name); });
    if (at < 0)
        return;
    FSections.erase(FSections.begin() + at);
    FSectionIndex.Rebuild(FSections, &TSection::Name);
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Key)
{
    if (TSection* s = FindSection(Section))
        s->Remove(Key);
}

void TMemIniFile::Clear()
{
    FSections.clear();
    FSectionIndex.Clear();
}

QString TMemIniFile::Text() const
{
    // Sized once and put together piece by piece: a store of many entries
    // makes no temporary text per entry.
    qsizetype size = 0;
    for (const TSection& s : FSections) {
        size += s.Name.size() + 4;
        for (const TEntry& e : s.Entries)
            size += e.Key.size() + e.Value.size() + 2;
    }
    QString text;
    if (size > 0)
        text.reserve(size);
    for (const TSection& s : FSections) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[';
        text += s.Name;
        text += QLatin1String("]\n");
        for (const TEntry& e : s.Entries) {
            text += e.Key;
            text += u'=';
            text += e.Value;
            text += u'\n';
        }
    }
    return text;
}

void TMemIniFile::SetText(const QString& Text)
{
    Clear();
    TSection* current = nullptr;
    // Lines are read where they lie in the text; "\r\n", "\r" and "\n" each
    // end one. Only names and values become texts of their own.
    const QStringView all(Text);
    for (qsizetype at = 0; at <= all.size();) {
        qsizetype stop = at;
        while (stop < all.size() && all[stop] != u'\n' && all[stop] != u'\r')
            ++stop;
        QStringView line = all.sliced(at, stop - at);
        at = stop + (stop + 1 < all.size() && all[stop] == u'\r' && all[stop + 1] == u'\n' ? 2 : 1);
        // Leading blanks go; trailing ones belong to the value.
        qsizetype start = 0;
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        line = line.sliced(start);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            const QString name = trimmed.sliced(1, trimmed.size() - 2).trimmed().toString();
            current = FindSection(name);
            if (!current)
                current = &AddSection(name);
            current->Reserve(size_t(LinesOfSection(all, at)));
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals <= 0)
            continue;
        // The first of two equal keys counts, as a read would find it.
        current->AddIfNew(line.first(equals).trimmed(), line.sliced(equals + 1));
    }
}

bool TMemIniFile::UpdateFile(QString* ErrorText) const
{
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!FileSystem::MakePath(folder, ErrorText))
        return false;
    return FileSystem::WriteWholeFile(FFileName, Text().toUtf8(), ErrorText);
}
