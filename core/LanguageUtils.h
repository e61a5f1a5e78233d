#pragma once
// The word library: the user texts as numbered words in several languages,
// looked up by number in the active language. The first language is the
// master; the others hold their words at the master's positions. Languages
// come from plain word files (one folder per language) and are kept in one
// binary library file (".Lan").
//
// The programs make no library: the four slots stay empty, so every look-up
// by number yields "Language-Error" and the global texts keep their German
// defaults.
#include "core/GlobalDefines.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TWordItems;
class TLanguage;
class TLanguages;

// What a look-up by number yields without a fitting word.
inline constexpr char LanguageErrorText[] = "Language-Error";

class TWordItem : private TAllocCounted
{
public:
    explicit TWordItem(TWordItems* Collection) : FCollection(Collection) {}
    TWordItem(const TWordItem&) = delete;
    TWordItem& operator=(const TWordItem&) = delete;

    // Copies the five fields and reports the change.
    void Assign(const TWordItem& Source);

    TWordItems* Collection() const { return FCollection; }
    int ID() const { return FID; }
    void SetID(int Value);
    const QString& Text() const { return FText; }
    void SetText(const QString& Value);
    const QString& Beschreibung() const { return FBeschreibung; }
    void SetBeschreibung(const QString& Value);
    bool UnVisible() const { return FUnVisible; }
    void SetUnVisible(bool Value);
    bool CanUnVisible() const { return FCanUnVisible; }
    void SetCanUnVisible(bool Value);

    std::function<void(TWordItem*)> OnChange;

private:
    friend class TWordItems;
    template <class V> void Store(V& Field, const V& Value);
    void Change();

    TWordItems* FCollection;
    int FID = 0;
    QString FText;
    QString FBeschreibung;
    bool FUnVisible = false;
    bool FCanUnVisible = false;
};

// The words of one language; a word's position is its number for look-ups.
class TWordItems : private TAllocCounted
{
public:
    TWordItems() = default;
    TWordItems(const TWordItems&) = delete;
    TWordItems& operator=(const TWordItems&) = delete;

    int Count() const { return int(FItems.size()); }
    // The word at Index; nullptr outside the list.
    TWordItem* GetItem(int Index) const;
    void SetItem(int Index, const TWordItem& Value);
    TWordItem* Add();
    void Delete(int Index);
    void Clear();
    void Assign(const TWordItems& Source);

    // The first word whose text equals aText exactly; -1 if none.
    int IndexOfText(const QString& aText) const;
    TWordItem* WordItemOfID(int aID) const;

    // The word-file lines: "ID|Text|Beschreibung|UnVisible|CanUnVisible", CR LF
    // after every line; "|" inside a text becomes U+00FE, CR LF becomes "#>".
    QString Text() const;

    // The words' part of the library record (count, then each word).
    bool LoadFromStream(QIODevice& F);
    bool SaveToStream(QIODevice& F) const;

    std::function<void(TWordItems*)> OnChange;
    void Change();

private:
    std::vector<std::unique_ptr<TWordItem>> FItems;
};

class TLanguage : private TAllocCounted
{
public:
    explicit TLanguage(TLanguages* Parent);
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;

    // Copies every field, the words included, and reports the change.
    void Assign(const TLanguage& Source);
    // Renames the language when no other language of its library has the name
    // (ignoring case); false otherwise. The flag has no effect.
    bool CheckChangeName(const QString& NewName, bool ShowMessage = false);
    // Reads one word file: the master appends a word per line; another
    // language overwrites its words position by position (lines beyond the
    // master's count are dropped) and is filled up with copies of the master's
    // remaining words. False when the file cannot be read.
    bool LoadFromFile(const QString& FileName);
    bool LoadFromStream(QIODevice& F);
    bool SaveToStream(QIODevice& F) const;

    TLanguages* Parent() const { return FParent; }
    bool IsMaster() const;

    const QString& Name() const { return FName; }
    void SetName(const QString& Value);
    const QString& GUID() const { return FGUID; }
    void SetGUID(const QString& Value);
    bool CanEdit() const { return FCanEdit; }
    void SetCanEdit(bool Value);
    bool CanDelete() const { return FCanDelete; }
    void SetCanDelete(bool Value);
    double LastEdit() const { return FLastEdit; }
    void SetLastEdit(double Value);
    const QString& Verfasser() const { return FVerfasser; }
    void SetVerfasser(const QString& Value);
    double Created() const { return FCreated; }
    void SetCreated(double Value);
    TWordItems& WordItems() { return FWordItems; }
    const TWordItems& WordItems() const { return FWordItems; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);

    std::function<void(TLanguage*)> OnChange;
    void Change();

private:
    friend class TLanguages;
    template <class V> void Store(V& Field, const V& Value);

    TLanguages* FParent;
    QString FName;
    QString FGUID;
    bool FCanEdit = false;
    bool FCanDelete = false;
    double FLastEdit = 0;
    QString FVerfasser;
    double FCreated = 0;
    TWordItems FWordItems;
    int FImageIndex = 0;
};

// The word library.
class TLanguages : private TAllocCounted
{
public:
    // The format version this system reads and writes.
    static constexpr int CurrentVersion = 1;
    // Word numbers an import accepts; a larger number in a word file is refused
    // instead of growing every language to that size.
    static constexpr int MaxWordNumber = 65535;

    explicit TLanguages(const QString& aLanguagesFolder = QString());
    TLanguages(const TLanguages&) = delete;
    TLanguages& operator=(const TLanguages&) = delete;
    ~TLanguages();

    int Count() const { return int(FItems.size()); }
    TLanguage* GetItem(int Index) const;
    // A new language named "Language" + the first free number from Count + 1.
    TLanguage* Add();
    void Delete(int Index);
    void Clear();
    // Copies the languages, the active identifier, the version and the name.
    void Assign(const TLanguages& Source);

    int IndexOfName(const QString& aName) const;
    int IndexOfGUID(const QString& aLanguageGUID) const;
    TLanguage* LanguageOfGUID(const QString& aLanguageGUID) const;
    QString GetNewLanguageName(const QString& DefaultName) const;

    // Look-ups in the active language: the word's text, "Language-Error"
    // without an active language or for a number outside it.
    QString Gw(int Index) const;
    // The word as a format pattern ("%s", "%d", "%x", "%f", "%n", "%%", with
    // optional index, width and precision) filled with Params. A pattern that
    // does not fit its arguments is reported and given back unfilled.
    QString Gwa(int Index, const QVariantList& Params) const;
    // False without a fitting word, else whether the user left it switched on.
    bool WantVisibleMessage(int Index) const;
    // Switches message Index on or off in every language that has it.
    void SetVisibleMessage(int Index, bool Visible);
    // Whether there is an active language (finding it by its identifier when
    // its index is not known).
    bool CheckLanguage() const;
    TLanguage* ActiveLanguage() const;

    // The library file. Saving replaces the file only when complete. Loading
    // appends the file's languages; a file that cannot be read whole, or of a
    // newer version, is refused (false) and the library stays as it was.
    bool LoadFromFile(const QString& Filename);
    bool SaveToFile(const QString& Filename);
    bool LoadFromStream(QIODevice& F);
    bool SaveToStream(QIODevice& F);
    // The record carried two bytes per character in a text as long in
    // characters as the record is in bytes.
    bool LoadFromString(const QString& S);
    QString SaveToString();

    // Imports UpdateMainFolder/<language>/<UpdateFileName>.txt for every
    // language folder, saves the library when it changed and moves imported
    // files into the language's "Recycle" folder when MoveFiles (never for
    // German and never on the makers' machines). Reports to the trace log.
    void CheckUpdates(const QString& UpdateMainFolder, const QString& UpdateFileName, bool MoveFiles);
    // LanguageFolder + "/" + the file name without folder and extension + ".Lan".
    QString GetDefaultLanguageFileName(const QString& FileName) const;
    QString GetAutoImportPath() const { return FLanguageFolder; }

    const QString& ActiveLanguageGUID() const { return FActiveLanguageGUID; }
    // Also finds the language's index (-1 when none has the identifier).
    void SetActiveLanguageGUID(const QString& Value);
    int ActiveLanguageIndex() const { return FActiveLanguageIndex; }
    int Version() const { return FVersion; }
    void SetVersion(int Value);
    double LastGermanFileImport() const { return FLastGermanFileImport; }
    void SetLastGermanFileImport(double Value);
    const QString& BibliothekenName() const { return FBibliothekenName; }
    // Marks the library changed without OnChange.
    void SetBibliothekenName(const QString& Value);
    const QString& LanguageFolder() const { return FLanguageFolder; }

    bool Changed() const { return FChanged; }
    void SetChanged(bool Value) { FChanged = Value; }
    std::function<void(TLanguages*)> OnChange;
    void Change();

private:
    friend class TLanguage;
    TLanguage* AddUnnamed();
    void ImportWords(const QString& LanguageName, const QString& FileName, const QString& UpdateMainFolder,
                     bool MoveFiles);
    void RecycleFile(const QString& LanguageName, const QString& FileName, const QString& UpdateMainFolder,
                     bool MoveFiles);
    const TWordItem* ActiveWord(int Index) const;

    std::vector<std::unique_ptr<TLanguage>> FItems;
    QString FActiveLanguageGUID;
    mutable int FActiveLanguageIndex = 0;
    int FVersion = CurrentVersion;
    double FLastGermanFileImport = 0;
    QString FBibliothekenName;
    QString FLanguageFolder;
    bool FChanged = false;
};

// The four word-library slots, searched in order by TranslateText; the second
// is the one user-interface code asks. All stay empty in both programs.
extern std::array<TLanguages*, 4> WordLibraries;

namespace LanguageUtils {

// The library user-interface code asks (the second slot); may be nullptr.
inline TLanguages*& Languages()
{
    return WordLibraries[1];
}

// Gw of the Languages slot; "Language-Error" while it is empty.
QString Gw(int Index);
// Gwa of the Languages slot; "Language-Error" while it is empty.
QString Gwa(int Index, const QVariantList& Params);
// WantVisibleMessage of a library that may be absent (false then).
bool WantVisibleMessage(const TLanguages* Library, int Index);

// A master-language text in the active language, trying the four slots in
// order until one knows the text. A slot that is empty or has no active
// language, or an empty text, gives Fallback; a library that does not know
// the text gives "Language-Error" and the next slot is tried. The result is
// that of the last slot tried.
QString TranslateText(const QString& Text, const QString& Fallback);

} // namespace LanguageUtils

class TLanguageManager : private TAllocCounted
{
public:
    // Puts the global texts (day names, yes/no, and/or) into the active
    // language of the Languages slot; nothing while it is empty.
    void TranslateGlobalWords();
    // The user's locale information of a Windows locale-information kind as
    // an 8-bit text: 2 the language's own name, 4097 its English name, 4098
    // the English name of the country; empty for other kinds.
    QByteArray GetWindowsLanguage(int LCTYPE) const;
    // The English name of the user's language, asked once.
    const QByteArray& LandName();
    bool WantVisibleMessageEX(const TLanguages* Languages, int Index) const;
    bool WantVisibleMessageEXEX(const TLanguages* Languages, int Index, const QVariantList& Params) const;

private:
    QByteArray FLandName;
    bool FLandNameKnown = false;
};

extern TLanguageManager* LanguageManager;
