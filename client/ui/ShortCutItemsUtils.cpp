/*
 * Keeps a list of shortcut items in text files, one item to a line with its fields separated by
 * "|". Loading decodes the bytes, cuts them into rows of a fixed number of fields and leaves out
 * items whose GUID is already known; saving writes the rows in the same field order. Read and
 * write failures pass through one helper that logs them, if there is a protocol manager, and hands
 * the text to the caller. Items hold the key as text, which is turned into a key code when one is
 * needed.
 */
#include "client/ui/ShortCutItemsUtils.h"

#include "client/ui/ShortCutUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QStringDecoder>

namespace ShortCutItemsUtils {

namespace {

QString DecodeItemFile(const QByteArray& Bytes)
{
    // The encoding is recognised by the byte order mark; bytes without one are taken as ANSI text.
    // A mark left in the text would become part of the first line's first field.
    if (auto encoding = QStringConverter::encodingForData(Bytes)) {
        QStringDecoder decoder(*encoding);
        QString text = decoder.decode(Bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return CodePage::AnsiToUnicode(Bytes);
}

} // namespace

// The menus' shortcut texts are the one table of German key names.
std::optional<int> TextToShortCut(const QString& Text)
{
    // Empty text is valid and gives 0, no key; nullopt is kept for text that names no key, so that
    // callers can report it.
    if (Text.trimmed().isEmpty())
        return 0;
    const QKeySequence sequence = ShortCutUtils::TextToShortCut(Text);
    if (sequence.isEmpty())
        return std::nullopt;
    // Key and modifiers in one number: in Qt, Ctrl+A is 0x04000000 + 0x41 = 0x04000041. Only the
    // first combination of a sequence counts.
    return sequence[0].toCombined();
}

QString ShortCutToText(int ShortCut)
{
    if (ShortCut == 0)
        return {};
    return ShortCutUtils::ShortCutToText(QKeySequence(QKeyCombination::fromCombined(ShortCut)));
}

void ReportItemLine(const QString& Where, const QString& FileName, qsizetype Line, const QString& Problem)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, Where + QStringLiteral("... ") + FileName +
                                                       QStringLiteral(": Zeile ") + QString::number(Line) +
                                                       QStringLiteral(": ") + Problem);
}

bool ReadItemFile(const QString& Where, const QString& FileName, int FieldCount, int KeyField,
                  QList<QStringList>& Lines, QString& Error)
{
    Lines.clear();
    QByteArray bytes;
    QString readError;
    if (!FileSystem::ReadWholeFile(FileName, bytes, &readError, MaxItemFileSize)) {
        Error = QStringLiteral("Datei nicht lesbar: ") + readError;
        return false;
    }
    // split gives at least one entry, so last() is valid even for an empty file, which ends up
    // with no lines. A blank line in the middle stays, which keeps the reported line numbers
    // right.
    QStringList lines = DecodeItemFile(bytes).split(QLatin1Char('\n'));
    // What follows the last line break is no line of its own.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Fields beyond the kind's are ignored: a newer writer may add some.
        QStringList fields = line.split(QLatin1Char('|'));
        // Callers index the fields without checking, so each row gets exactly FieldCount: with 3,
        // "a|b" gains an empty third field and "a|b|c|d" loses its fourth.
        fields.resize(FieldCount);
        // A control character is no text a menu can show: it is left out,
        // and the item kept. A key text that held one names no key that
        // can be told: the item is kept without a key.
        bool controls = false;
        bool keyless = false;
        for (qsizetype f = 0; f < fields.size(); ++f) {
            const qsizetype before = fields[f].size();
            fields[f].removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
            if (fields[f].size() == before)
                continue;
            controls = true;
            if (f == KeyField) {
                fields[f].clear();
                keyless = true;
            }
        }
        if (controls)
            ReportItemLine(Where, FileName, i + 1,
                           keyless
                               ? QStringLiteral("Steuerzeichen entfernt, ohne Tastenkombination übernommen")
                               : QStringLiteral("Steuerzeichen entfernt"));
        Lines.append(fields);
    }
    return true;
}

QString UnknownKeyText(const QString& KeyText)
{
    return QStringLiteral("unbekannte Tastenkombination \"") + KeyText +
           QStringLiteral("\", ohne Tastenkombination übernommen");
}

bool WriteItemFile(const QString& FileName, const QList<QStringList>& Lines, QString& Error)
{
    // The UTF-8 byte order mark, by which DecodeItemFile tells this file from an ANSI one.
    QByteArray bytes("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        // A separator inside a field would shift the fields or split the line when read back.
        // Writing starts only after all lines have passed, so a refusal here leaves an existing
        // file as it was.
        for (const QString& field : Lines[i])
            if (field.contains(QLatin1Char('|')) || field.contains(QLatin1Char('\n')) ||
                field.contains(QLatin1Char('\r'))) {
                Error = QStringLiteral("Zeile ") + QString::number(i + 1) +
                        QStringLiteral(": ein Feld enthält \"|\" oder einen Zeilenumbruch");
                return false;
            }
        bytes += Lines[i].join(QLatin1Char('|')).toUtf8() + "\r\n";
    }
    QString writeError;
    if (FileSystem::WriteWholeFile(FileName, bytes, &writeError))
        return true;
    Error = QStringLiteral("Datei nicht schreibbar: ") + writeError;
    return false;
}

void ConsumeItemFile(const QString& FileName)
{
    // A file last changed today stays and may be read again; the GUID check in AddNewItemsFromFile
    // then skips the items already taken over.
    const QFileInfo info(FileName);
    if (info.lastModified().date() < QDate::currentDate())
        QFile::remove(FileName);
}

// Returns true when the file is missing, and unlike FailFile puts nothing in the protocol.
bool MissingFile(const QString& FileName, QString* ErrorOut)
{
    if (QFileInfo::exists(FileName))
        return false;
    if (ErrorOut)
        *ErrorOut = QStringLiteral("Datei nicht vorhanden: ") + FileName;
    return true;
}

bool FailFile(const QString& Where, const QString& FileName, const QString& Error, QString* ErrorOut)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, Where + QStringLiteral("... ") + FileName +
                                                       QStringLiteral(": ") + Error);
    if (ErrorOut)
        *ErrorOut = Error;
    // The fixed false lets callers return this call directly or put it behind ||.
    return false;
}

bool SaveItemFile(const QString& Where, const QString& FileName, const QList<QStringList>& Lines,
                  QString* ErrorOut)
{
    QString error;
    return WriteItemFile(FileName, Lines, error) || FailFile(Where, FileName, error, ErrorOut);
}

} // namespace ShortCutItemsUtils

using namespace ShortCutItemsUtils;

int TShortCutItems::IndexOfHotKey(const QString& HotKey) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].HotKey.compare(HotKey, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TShortCutItems::IndexOfGUID(const QString& GUID) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].GUID.compare(GUID, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TShortCutItems::IndexOfShortCut(int ShortCut) const
{
    // Compares key codes, so spelling does not matter as it does in IndexOfHotKey. Text that names
    // no key gives nullopt, which equals no number; 0 finds the first item without a key.
    for (size_t i = 0; i < Items.size(); ++i)
        if (TextToShortCut(Items[i].HotKey) == ShortCut)
            return int(i);
    return -1;
}

int TShortCutItems::FindShortCutOverGUID(const QString& GUID) const
{
    const int index = IndexOfGUID(GUID);
    // An unknown GUID, an item without a key and a key text that names none all give 0.
    return index < 0 ? 0 : TextToShortCut(Items[size_t(index)].HotKey).value_or(0);
}

bool TShortCutItems::AddNewItemsFromFile(const QString& FileName, QString* Error)
{
    if (MissingFile(FileName, Error))
        return false;
    const QString where = QStringLiteral("TShortCutItems.AddNewItemsFromFile");
    QList<QStringList> lines;
    QString error;
    if (!ReadItemFile(where, FileName, 3, 1, lines, error))
        return FailFile(where, FileName, error, Error);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList& fields = lines[i];
        // Items grows during the loop, so a GUID repeated within the file is skipped too, and the
        // first one wins.
        if (IndexOfGUID(fields[0]) >= 0)
            continue;
        // A key text that names no key gives no key; the item stays.
        if (!TextToShortCut(fields[1]))
            ReportItemLine(where, FileName, i + 1, UnknownKeyText(fields[1]));
        Items.push_back({fields[0], fields[1], fields[2]});
    }
    ConsumeItemFile(FileName);
    Changed = true;
    return true;
}

bool TShortCutItems::SaveToFile(const QString& FileName, QString* Error) const
{
    QList<QStringList> lines;
    for (const TShortCutItem& item : Items)
        lines.append({item.GUID, item.HotKey, item.Description});
    return SaveItemFile(QStringLiteral("TShortCutItems.SaveToFile"), FileName, lines, Error);
}
