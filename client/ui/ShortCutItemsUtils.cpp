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
    if (Text.trimmed().isEmpty())
        return 0;
    const QKeySequence sequence = ShortCutUtils::TextToShortCut(Text);
    if (sequence.isEmpty())
        return std::nullopt;
    return sequence[0].toCombined();
}

QString ShortCutToText(int ShortCut)
{
    if (ShortCut == 0)
        return {};
    return ShortCutUtils::ShortCutToText(QKeySequence(QKeyCombination::fromCombined(ShortCut)));
}

bool ReadItemFile(const QString& FileName, int FieldCount, QList<QStringList>& Lines, QString& Error)
{
    Lines.clear();
    QByteArray bytes;
    QString readError;
    if (!FileSystem::ReadWholeFile(FileName, bytes, &readError, MaxItemFileSize)) {
        Error = QStringLiteral("Datei nicht lesbar: ") + readError;
        return false;
    }
    QStringList lines = DecodeItemFile(bytes).split(QLatin1Char('\n'));
    // What follows the last line break is no line of its own.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString where = QStringLiteral("Zeile ") + QString::number(i + 1) + QStringLiteral(": ");
        for (QChar c : line)
            if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
                Error = where + QStringLiteral("Steuerzeichen im Text");
                return false;
            }
        // Fields beyond the kind's are ignored: a newer writer may add some.
        QStringList fields = line.split(QLatin1Char('|'));
        fields.resize(FieldCount);
        Lines.append(fields);
    }
    return true;
}

bool WriteItemFile(const QString& FileName, const QList<QStringList>& Lines, QString& Error)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < Lines.size(); ++i) {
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
    const QFileInfo info(FileName);
    if (info.lastModified().date() < QDate::currentDate())
        QFile::remove(FileName);
}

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
    for (size_t i = 0; i < Items.size(); ++i)
        if (TextToShortCut(Items[i].HotKey) == ShortCut)
            return int(i);
    return -1;
}

int TShortCutItems::FindShortCutOverGUID(const QString& GUID) const
{
    const int index = IndexOfGUID(GUID);
    return index < 0 ? 0 : TextToShortCut(Items[size_t(index)].HotKey).value_or(0);
}

bool TShortCutItems::AddNewItemsFromFile(const QString& FileName, QString* Error)
{
    if (MissingFile(FileName, Error))
        return false;
    QList<QStringList> lines;
    QString error;
    bool ok = ReadItemFile(FileName, 3, lines, error);
    for (const QStringList& fields : std::as_const(lines)) {
        if (!TextToShortCut(fields[1])) {
            error = QStringLiteral("unbekannte Tastenkombination \"") + fields[1] + QLatin1Char('"');
            ok = false;
            break;
        }
        if (IndexOfGUID(fields[0]) >= 0)
            continue;
        Items.push_back({fields[0], fields[1], fields[2]});
    }
    if (!ok)
        return FailFile(QStringLiteral("TShortCutItems.AddNewItemsFromFile"), FileName, error, Error);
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
