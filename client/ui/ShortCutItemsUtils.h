#pragma once
// The user-editable shortcut list: shortcuts identified by GUID, with their key
// text and a description, extended from item files ("|"-separated fields, one
// item per line) and written back to them. The item files of the action and
// menu models share the reading and writing here.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ShortCutItemsUtils {

// A key combination as Qt's combined key code (0 for none) to and from the
// German key texts operators see ("Umsch+Strg+S", "Alt+Entf", "F5"). Empty text
// gives 0; a text that names no single key combination gives nothing.
std::optional<int> TextToShortCut(const QString& Text);
QString ShortCutToText(int ShortCut);

// Item files are bounded: nothing a person edits by hand comes near this.
constexpr qint64 MaxItemFileSize = 1024 * 1024;

// The lines of an item file, each split at "|" and cut or filled up to
// FieldCount fields (an empty line is a line of empty fields). A byte-order
// mark selects UTF-8 or UTF-16, otherwise the bytes are Windows-1252. False
// with Error set for a file that cannot be read or is too large. Control
// characters (but the tab) are left out of the fields, with a protocol entry
// of Where naming the line; the key text in field KeyField (-1: none) that
// held one is emptied, so that its item is kept without a key.
bool ReadItemFile(const QString& Where, const QString& FileName, int FieldCount, int KeyField,
                  QList<QStringList>& Lines, QString& Error);
// A ptError protocol entry of Where about one line of an item file.
void ReportItemLine(const QString& Where, const QString& FileName, qsizetype Line, const QString& Problem);
// The entry's text for a key text that names no key: the item is kept
// without a key, as the key texts of the platform give none for it.
QString UnknownKeyText(const QString& KeyText);
// Writes the lines as UTF-8 with a byte-order mark, replacing the file only when
// complete; refuses fields that hold "|" or a line break.
bool WriteItemFile(const QString& FileName, const QList<QStringList>& Lines, QString& Error);

// An item file is read once: it goes after a complete reading unless it was
// written today (the program that writes it may not be done for the day).
// A failed removal is ignored.
void ConsumeItemFile(const QString& FileName);
// True for a file that is not there, with the reason in ErrorOut when given:
// no item file is no fault, so nothing goes to the protocol.
bool MissingFile(const QString& FileName, QString* ErrorOut);
// Reports a failed reading or writing as a ptError protocol entry, hands the
// reason to the caller's ErrorOut when given, and returns false.
bool FailFile(const QString& Where, const QString& FileName, const QString& Error, QString* ErrorOut);
// WriteItemFile, reporting a failure through FailFile.
bool SaveItemFile(const QString& Where, const QString& FileName, const QList<QStringList>& Lines,
                  QString* ErrorOut);

} // namespace ShortCutItemsUtils

struct TShortCutItem
{
    QString GUID;
    QString HotKey;
    QString Description;
};

class TShortCutItems
{
public:
    std::vector<TShortCutItem> Items;
    bool Changed = false;

    // Texts are compared ignoring case; -1 when nothing matches.
    int IndexOfHotKey(const QString& HotKey) const;
    int IndexOfGUID(const QString& GUID) const;
    // The first item whose HotKey reads as that key combination.
    int IndexOfShortCut(int ShortCut) const;
    // The key combination of the item with that GUID; 0 when there is none.
    int FindShortCutOverGUID(const QString& GUID) const;

    // Adds the items of a shortcut file ("GUID|HotKey|Description"), skipping
    // GUIDs already held (an empty GUID too, once one is held). False without
    // a protocol entry for a file that is not there. The file is consumed: it goes after a
    // complete reading unless it was written today. A key text that names
    // no key, or a control character, costs only that item its key (with a
    // protocol entry); a file that cannot be read stays on disk: false,
    // Error says why, and a protocol entry; the list is not marked changed.
    bool AddNewItemsFromFile(const QString& FileName, QString* Error = nullptr);
    bool SaveToFile(const QString& FileName, QString* Error = nullptr) const;
};
