#pragma once
// The client's ini-file store: window positions, named flags, string lists,
// bottom-bar choices and list layouts, kept in ini files below the registry
// folder ("Global/" for common files, the computer's name for per-computer
// ones). Every store of one path shares one cached file; nothing reaches the
// disk until SaveRegistriesList writes the changed files.
#include "core/GlobalDefines.h"
#include "core/MemIniFile.h"
#include "core/TreeLayout.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What the store needs of a window; the client implements it for its forms.
class TWindowPlacement
{
public:
    virtual ~TWindowPlacement() = default;
    // The form's component name ("frmMain"): the name of its file.
    virtual QString Name() const = 0;
    // 0 normal, 1 minimised, 2 maximised.
    virtual int WindowState() const = 0;
    // False when the state cannot be applied.
    virtual bool SetWindowState(int State) = 0;
    virtual QRect Bounds() const = 0;
    virtual void SetBounds(const QRect& Bounds) = 0;
    // What the default placement divides: the main form's client area for a
    // form inside it, else the screen.
    virtual QSize PlacementArea() const = 0;
    // The whole desktop, for pulling a window back onto it.
    virtual QSize DesktopSize() const = 0;
};

// Every cached ini file of the process by its path (matched ignoring case).
// Entries stay until the list goes; it frees its files without writing them.
class TRegistriesList
{
public:
    int Count() const { return int(FEntries.size()); }
    TMemIniFileEx* File(int Index) const { return FEntries.at(std::size_t(Index)).get(); }
    TMemIniFileEx* Find(const QString& Path) const;
    TMemIniFileEx* Add(std::unique_ptr<TMemIniFileEx> File);

private:
    std::vector<std::unique_ptr<TMemIniFileEx>> FEntries;
};

// Both programs make the list at start and free it at the end.
extern TRegistriesList* RegistriesList;

class TFileRegistry : private TAllocCounted
{
public:
    static constexpr char DefaultSection[] = "Default";
    static constexpr char WindowPosSection[] = "WindowPos";
    // Stored sort subsets and their entries beyond these counts are not read.
    static constexpr int MaxSortSubsets = 100;
    static constexpr int MaxSortSubsetItems = 100;

    // Form: the window whose position the store keeps (nullptr: none).
    // Local: per-computer folder, else the common one. IniFileName: the file,
    // else the form's name. BorderSize: the default placement leaves 1/n of the
    // area on each side; 0 or less places nothing. UseIniFileNameWithPath: a
    // given file name lies in the registry folder, else it is taken as it is.
    TFileRegistry(TWindowPlacement* Form, bool Local, bool LoadWindowPos,
                  const QString& IniFileName = QString(), int BorderSize = -1, bool UseShortFileNames = false,
                  bool UseIniFileNameWithPath = true);
    ~TFileRegistry();
    TFileRegistry(const TFileRegistry&) = delete;
    TFileRegistry& operator=(const TFileRegistry&) = delete;

    // Resolves the path and takes (or reads) the cached file. A file that
    // cannot be read, or a path that cannot be made, is reported; the store
    // stays inactive and its reads give their defaults, its writes do nothing.
    // Opening never touches another store's unsaved changes.
    bool Open();
    void Close() { FActive = false; }
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool WindowPosExist() const { return FWindowPosExist; }
    TFileRegistry* SelfItem() { return this; }
    // The full path of the file (after Open).
    QString FilePath() const { return FPath + FFileName; }
    TMemIniFileEx* IniFile() const { return FActive ? FIniFile : nullptr; }

    // Typed values of the section "Default".
    QString ReadString(const QString& Name, const QString& Default, QChar Delimiter = QChar());
    bool WriteString(const QString& Name, const QString& Value);
    int ReadInteger(const QString& Name, int Default);
    bool WriteInteger(const QString& Name, int Value);
    bool ReadBool(const QString& Name, bool Default);
    bool WriteBool(const QString& Name, bool Value);
    double ReadFloat(const QString& Name, double Default);
    bool WriteFloat(const QString& Name, double Value);
    double ReadDate(const QString& Name, double Default);
    bool WriteDate(const QString& Name, double Value);
    double ReadTime(const QString& Name, double Default);
    bool WriteTime(const QString& Name, double Value);
    double ReadDateTime(const QString& Name, double Default);
    bool WriteDateTime(const QString& Name, double Value);
    // Items joined with "|" after each; read back with empty items kept.
    void ReadStringList(const QString& Name, const QString& Default, QStringList* Items);
    bool WriteStringList(const QString& Name, const QStringList& Items);

    // The client's actions below Owner (class TActionEx, a name, property
    // CanShowInBottomBar true): their ShowInBottomBar from / to the store.
    void ReadBottomBarActions(QObject* Owner);
    void WriteBottomBarActions(QObject* Owner);

    // The form's stored state and bounds (or the default placement), pulled
    // back onto the desktop; nothing without a form.
    void LoadWindow();
    void SaveWindow();

    // List layouts (nothing for a null layout). Columns: the default widths of
    // the list's own columns, and how many of them are read.
    void LoadVirtualStringTree(TTreeLayout* Tv, const QList<int>& Columns);
    void LoadVirtualStringTree(TTreeLayout* Tv, const QList<int>& Columns, int& LastColumn, int& LastRow);
    void SaveVirtualStringTree(const TTreeLayout* Tv);
    void LoadVirtualStringTreeFonts(TTreeLayout* Tv);
    void SaveVirtualStringTreeFonts(const TTreeLayout* Tv);
    void LoadVirtualStringTreeEx(TTreeLayout* Tv, const QList<int>& Columns);
    void SaveVirtualStringTreeEx(const TTreeLayout* Tv);
    // The Width, Position and Visible keys of one column.
    void LoadColumn(const TTreeLayout& Tv, int Index, TTreeColumn& Column, int DefaultWidth);
    void SaveColumn(const TTreeLayout& Tv, int Index, const TTreeColumn& Column);

    // Writes every cached file with changes; a file that cannot be written is
    // reported and keeps its changes for the next call. True when all went.
    static bool SaveRegistriesList();
    // Copies the ini files from the per-computer folder into the common one
    // (MemoryStickMode) or back; cached files are not reloaded.
    static void SwitchIniFiles(bool MemoryStickMode);
    // The registry folder's common and per-computer folders.
    static QString CommonFolder();
    static QString LocalFolder();

private:
    bool Ensure();
    QString Read(const QString& Section, const QString& Name, const QString& Default);
    bool Write(const QString& Section, const QString& Name, const QString& Value);
    int ReadInt(const QString& Section, const QString& Name, int Default);

    TWindowPlacement* FForm;
    TMemIniFileEx* FIniFile = nullptr;
    QString FPath;
    QString FFileName;
    bool FActive = false;
    bool FLocal;
    QString FUserIniFileName;
    bool FWindowPosExist = false;
    int FBorderSize;
    bool FUseIniFileNameWithPath;
};

namespace FileRegistryUtils {

void CreateRegistriesList();
void FreeRegistriesList();

} // namespace FileRegistryUtils
