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

} // namespace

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
    for (TSection& s : FSections)
        if (s.Name.compare(Section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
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
    if (const TSection* s = FindSection(Section))
        for (const TEntry& e : s->Entries)
            if (e.Key.compare(Key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    if (const TSection* s = FindSection(Section))
        for (const TEntry& e : s->Entries)
            if (e.Key.compare(Key, Qt::CaseInsensitive) == 0)
                return e.Value;
    return Default;
}

void TMemIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value)
{
    const QString section = OneLine(Section).trimmed();
    const QString key = OneLine(Key).trimmed();
    TSection* s = FindSection(section);
    if (!s) {
        FSections.push_back({section, {}});
        s = &FSections.back();
    }
    for (TEntry& e : s->Entries)
        if (e.Key.compare(key, Qt::CaseInsensitive) == 0) {
            e.Value = OneLine(Value);
            return;
        }
    s->Entries.push_back({key, OneLine(Value)});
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
    for (auto it = FSections.begin(); it != FSections.end(); ++it)
        if (it->Name.compare(Section, Qt::CaseInsensitive) == 0) {
            FSections.erase(it);
            return;
        }
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Key)
{
    if (TSection* s = FindSection(Section))
        for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
            if (it->Key.compare(Key, Qt::CaseInsensitive) == 0) {
                s->Entries.erase(it);
                return;
            }
}

void TMemIniFile::Clear()
{
    FSections.clear();
}

QString TMemIniFile::Text() const
{
    QString text;
    for (const TSection& s : FSections) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + s.Name + QStringLiteral("]\n");
        for (const TEntry& e : s.Entries)
            text += e.Key + u'=' + e.Value + u'\n';
    }
    return text;
}

void TMemIniFile::SetText(const QString& Text)
{
    FSections.clear();
    TSection* current = nullptr;
    QString lines = Text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(u'\r', u'\n');
    for (QString line : lines.split(u'\n')) {
        // Leading blanks go; trailing ones belong to the value.
        qsizetype start = 0;
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        line.remove(0, start);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            current = FindSection(name);
            if (!current) {
                FSections.push_back({name, {}});
                current = &FSections.back();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        bool known = false;
        for (const TEntry& e : current->Entries)
            known = known || e.Key.compare(key, Qt::CaseInsensitive) == 0;
        // The first of two equal keys counts, as a read would find it.
        if (!known)
            current->Entries.push_back({key, line.mid(equals + 1)});
    }
}

bool TMemIniFile::UpdateFile(QString* ErrorText) const
{
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!FileSystem::MakePath(folder, ErrorText))
        return false;
    return FileSystem::WriteWholeFile(FFileName, Text().toUtf8(), ErrorText);
}
