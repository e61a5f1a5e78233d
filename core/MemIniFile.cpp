#include "core/MemIniFile.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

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

// The key two names share exactly when they compare equal ignoring case:
// every UTF-16 unit folded as the comparison folds it (a low surrogate after a
// high one as the whole code point, any other unit alone).
std::u32string Folded(const QString& Name)
{
    std::u32string key;
    key.reserve(size_t(Name.size()));
    char16_t last = 0;
    for (const QChar c : Name) {
        const char16_t unit = c.unicode();
        char32_t code = unit;
        if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last))
            code = QChar::surrogateToUcs4(last, unit);
        last = unit;
        key.push_back(code < 0x80 ? (code >= 'A' && code <= 'Z' ? code + 32 : code) : QChar::toCaseFolded(code));
    }
    return key;
}

template <class T> void Reindex(std::unordered_map<std::u32string, size_t>& Index, const std::vector<T>& Items,
                                QString T::*Name)
{
    Index.clear();
    for (size_t i = 0; i < Items.size(); ++i)
        Index.emplace(Folded(Items[i].*Name), i);
}

} // namespace

TMemIniFile::TEntry* TMemIniFile::TSection::Find(const QString& Key)
{
    const auto it = Index.find(Folded(Key));
    return it == Index.end() ? nullptr : &Entries[it->second];
}

void TMemIniFile::TSection::Add(const QString& Key, const QString& Value)
{
    Index.emplace(Folded(Key), Entries.size());
    Entries.push_back({Key, Value});
}

void TMemIniFile::TSection::AddIfNew(const QString& Key, QStringView Value)
{
    // One folded key for the look-up and the index.
    if (Index.try_emplace(Folded(Key), Entries.size()).second)
        Entries.push_back({Key, Value.toString()});
}

void TMemIniFile::TSection::Remove(const QString& Key)
{
    const auto it = Index.find(Folded(Key));
    if (it == Index.end())
        return;
    Entries.erase(Entries.begin() + qsizetype(it->second));
    Reindex(Index, Entries, &TEntry::Key);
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
    const auto it = FSectionIndex.find(Folded(Section));
    return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

TMemIniFile::TSection& TMemIniFile::AddSection(const QString& Section)
{
    FSectionIndex.emplace(Folded(Section), FSections.size());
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
    const auto it = FSectionIndex.find(Folded(Section));
    if (it == FSectionIndex.end())
        return;
    FSections.erase(FSections.begin() + qsizetype(it->second));
    Reindex(FSectionIndex, FSections, &TSection::Name);
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Key)
{
    if (TSection* s = FindSection(Section))
        s->Remove(Key);
}

void TMemIniFile::Clear()
{
    FSections.clear();
    FSectionIndex.clear();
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
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals <= 0)
            continue;
        // The first of two equal keys counts, as a read would find it.
        current->AddIfNew(line.first(equals).trimmed().toString(), line.sliced(equals + 1));
    }
}

bool TMemIniFile::UpdateFile(QString* ErrorText) const
{
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!FileSystem::MakePath(folder, ErrorText))
        return false;
    return FileSystem::WriteWholeFile(FFileName, Text().toUtf8(), ErrorText);
}
