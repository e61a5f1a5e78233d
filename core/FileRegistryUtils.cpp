/*
 * Keeps settings, window positions and list layouts in ini files held in memory. An object finds
 * its file on the first read or write: Open builds the path, looks it up in RegistriesList and
 * adds it when new, so objects with the same path share one file and see each other's changes.
 * Typed values travel as text through Read and Write, which also serve the window and list
 * functions. Writes change memory and mark the file; SaveRegistriesList brings marked files to
 * disk. CreateRegistriesList therefore has to run before the first access, and SaveRegistriesList
 * before the program ends.
 */
#include "core/FileRegistryUtils.h"

#include "core/ComputerUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/LanguageUtils.h"
#include "core/PropMannagerUtils.h"
#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WStrings.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"

#include <QDir>

#include <algorithm>

TRegistriesList* RegistriesList = nullptr;

// Paths that differ just in upper and lower case count as the same file. The list keeps ownership
// of what is returned; nullptr means the path is not in the list yet.
TMemIniFileEx* TRegistriesList::Find(const QString& Path) const
{
    for (const auto& file : FEntries)
        if (file->FileName().compare(Path, Qt::CaseInsensitive) == 0)
            return file.get();
    return nullptr;
}

// Takes ownership and returns a plain pointer that stays valid while the list grows, as just the
// owning pointers move. File must not be null, since Find reads the names of the entries.
TMemIniFileEx* TRegistriesList::Add(std::unique_ptr<TMemIniFileEx> File)
{
    FEntries.push_back(std::move(File));
    return FEntries.back().get();
}

namespace FileRegistryUtils {

void CreateRegistriesList()
{
    if (!RegistriesList)
        RegistriesList = new TRegistriesList;
}

// Objects that are still open hold plain pointers to files of this list, so they must be done
// before it goes. The null afterwards makes a later Open fail with a message instead of using
// freed memory.
void FreeRegistriesList()
{
    delete RegistriesList;
    RegistriesList = nullptr;
}

} // namespace FileRegistryUtils

namespace {

void ReportError(const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, Text);
}

// Called as ::Index below, because the column functions have a parameter of the same name that
// hides it.
QString Index(int i)
{
    return QString::number(i);
}

// The computer's name as a folder name; empty when it cannot be one.
QString ComputerFolderName()
{
    const QString name = ComputerUtils::GetComputerNameCached(true);
    // A name with "/" would lead to a deeper folder, "." to the registry folder itself and ".." to
    // the one above it.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return name;
}

} // namespace

TFileRegistry::TFileRegistry(TWindowPlacement* Form, bool Local, bool LoadWindowPos,
                             const QString& IniFileName, int BorderSize, bool /*UseShortFileNames*/,
                             bool UseIniFileNameWithPath)
    // Short (8.3) file names do not exist here: the flag changes nothing.
    : FForm(Form), FLocal(Local), FUserIniFileName(IniFileName), FBorderSize(BorderSize),
      FUseIniFileNameWithPath(UseIniFileNameWithPath)
{
    if (LoadWindowPos)
        LoadWindow();
}

TFileRegistry::~TFileRegistry()
{
    Close();
}

QString TFileRegistry::CommonFolder()
{
    return FolderDefs::RegistryFolder + QStringLiteral("/Global");
}

// With an unusable computer name the path ends in "/" and no folder name, so Open and
// SwitchIniFiles check the name before they use it.
QString TFileRegistry::LocalFolder()
{
    return FolderDefs::RegistryFolder + u'/' + ComputerFolderName();
}

// Settles folder, file name and shared file in this order; FIniFile and FActive are set at the
// very end, so a failure on the way leaves a closed object closed and the next access tries again.
bool TFileRegistry::Open()
{
    if (!RegistriesList) {
        ReportError(QStringLiteral("TFileRegistry.Open... no list of ini files"));
        return false;
    }
    if (!FolderDefs::IsSet(FolderDefs::RegistryFolder)) {
        ReportError(QStringLiteral("TFileRegistry.Open... the registry folder is not set"));
        return false;
    }
    if (FLocal && ComputerFolderName().isEmpty()) {
        ReportError(QStringLiteral("TFileRegistry.Open... no usable computer name: \"%1\"")
                        .arg(ComputerUtils::GetComputerNameCached(true)));
        return false;
    }
    FPath = (FLocal ? LocalFolder() : CommonFolder()) + u'/';
    if (!FUserIniFileName.isEmpty()) {
        FFileName = FUserIniFileName;
        // A dot anywhere in the given name counts as an extension: "Lists" becomes "Lists.Ini",
        // "Lists.cfg" stays.
        if (!FFileName.contains(u'.'))
            FFileName += QStringLiteral(".Ini");
        // Without the flag the given name is used as the whole path, so no folder is put before it
        // and none is made below.
        if (!FUseIniFileNameWithPath)
            FPath.clear();
    } else if (FForm)
        FFileName = FForm->Name() + QStringLiteral(".Ini");
    else
        FFileName = QStringLiteral("frmMain.Ini");

    if (!FPath.isEmpty() && !FilesAndFoldersUtils::ForceFolder(FPath)) {
        ReportError(QStringLiteral("TFileRegistry.Open... the folder %1 cannot be made").arg(FPath));
        return false;
    }
    const QString path = FPath + FFileName;
    TMemIniFileEx* file = RegistriesList->Find(path);
    if (!file) {
        auto read = std::make_unique<TMemIniFileEx>(path);
        // A file that could not be read stays out of the list, so SaveRegistriesList cannot write
        // an empty copy over it, and a later Open reads it anew.
        if (!read->ReadError().isEmpty()) {
            ReportError(QStringLiteral("TFileRegistry.Open... %1: %2").arg(path, read->ReadError()));
            return false;
        }
        file = RegistriesList->Add(std::move(read));
    }
    FIniFile = file;
    FActive = true;
    return true;
}

void TFileRegistry::SetActive(bool Value)
{
    if (Value && !FActive)
        Open();
    else if (!Value)
        Close();
}

// A failed Open is not remembered: the next access on a closed object tries again and reports
// again.
bool TFileRegistry::Ensure()
{
    return FActive || Open();
}

QString TFileRegistry::Read(const QString& Section, const QString& Name, const QString& Default)
{
    return Ensure() ? FIniFile->ReadString(Section, Name, Default) : Default;
}

bool TFileRegistry::Write(const QString& Section, const QString& Name, const QString& Value)
{
    if (!Ensure())
        return false;
    // Changes memory alone; Change() is what makes SaveRegistriesList pick the file up. True
    // therefore does not mean that the value is on disk.
    FIniFile->WriteString(Section, Name, Value);
    FIniFile->Change();
    return true;
}

int TFileRegistry::ReadInt(const QString& Section, const QString& Name, int Default)
{
    // Read with an empty default, so a missing entry and a text that is no number both end in
    // Default.
    return NumberFormat::TryStrToInt(Read(Section, Name, QString())).value_or(Default);
}

// ---------------------------------------------------------------------------
// Typed values

QString TFileRegistry::ReadString(const QString& Name, const QString& Default, QChar Delimiter)
{
    QString value = Read(QLatin1String(DefaultSection), Name, Default);
    if (!Delimiter.isNull()) {
        // One pair of surrounding delimiters goes, but only when the value
        // holds no other one.
        if (value.indexOf(Delimiter) == 0)
            value.remove(0, 1);
        // In "|abc|" with delimiter "|" the leading one is gone by now; the next is found at 3 of
        // 4 characters, the last place, and is cut too.
        const qsizetype at = value.indexOf(Delimiter);
        if (at >= 0 && at == value.size() - 1)
            value.chop(1);
    }
    return value;
}

bool TFileRegistry::WriteString(const QString& Name, const QString& Value)
{
    return Write(QLatin1String(DefaultSection), Name, Value);
}

int TFileRegistry::ReadInteger(const QString& Name, int Default)
{
    return ReadInt(QLatin1String(DefaultSection), Name, Default);
}

bool TFileRegistry::WriteInteger(const QString& Name, int Value)
{
    return WriteString(Name, QString::number(Value));
}

bool TFileRegistry::ReadBool(const QString& Name, bool Default)
{
    // A number other than 0 counts as true, whereas a word such as "true" is no number and gives
    // Default.
    return ReadInteger(Name, Default ? 1 : 0) != 0;
}

bool TFileRegistry::WriteBool(const QString& Name, bool Value)
{
    return WriteString(Name, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TFileRegistry::ReadFloat(const QString& Name, double Default)
{
    return NumberFormat::TryStrToFloat(ReadString(Name, QString())).value_or(Default);
}

bool TFileRegistry::WriteFloat(const QString& Name, double Value)
{
    return WriteString(Name, NumberFormat::FloatToStr(Value));
}

double TFileRegistry::ReadDate(const QString& Name, double Default)
{
    // Dates are stored in the short date form, so they read back as written as long as that form
    // stays the same.
    return DateFormat::TryStrToDate(ReadString(Name, QString())).value_or(Default);
}

bool TFileRegistry::WriteDate(const QString& Name, double Value)
{
    return WriteString(Name, DateFormat::DateToStr(Value));
}

double TFileRegistry::ReadTime(const QString& Name, double Default)
{
    return DateFormat::TryStrToTime(ReadString(Name, QString())).value_or(Default);
}

bool TFileRegistry::WriteTime(const QString& Name, double Value)
{
    return WriteString(Name, DateFormat::TimeToStr(Value));
}

double TFileRegistry::ReadDateTime(const QString& Name, double Default)
{
    const QString text = ReadString(Name, QString()).trimmed();
    const qsizetype blank = text.indexOf(u' ');
    // Split at the first blank: "05.12.2024 13:45" gives a date and a time, "05.12.2024" alone
    // gives midnight of that day. An unreadable time gives Default for the whole value, not the
    // date alone.
    const auto date = DateFormat::TryStrToDate(blank < 0 ? text : text.left(blank));
    if (!date)
        return Default;
    if (blank < 0)
        return *date;
    const auto time = DateFormat::TryStrToTime(text.mid(blank + 1).trimmed());
    return time ? DateFormat::ComposeDateTime(*date, *time) : Default;
}

bool TFileRegistry::WriteDateTime(const QString& Name, double Value)
{
    return WriteString(Name, DateFormat::DateTimeToStr(Value));
}

void TFileRegistry::ReadStringList(const QString& Name, const QString& Default, QStringList* Items)
{
    if (!Items)
        return;
    Items->clear();
    TTokenizer tokens(ReadString(Name, Default), 1, QStringLiteral("|"));
    while (!tokens.TokenEnd())
        *Items << tokens.TokenNext();
}

bool TFileRegistry::WriteStringList(const QString& Name, const QStringList& Items)
{
    QString text;
    // A "|" closes each item: a and b are stored as "a|b|". An item that itself holds "|" would
    // come back as two.
    for (const QString& item : Items)
        text += item + u'|';
    return WriteString(Name, text);
}

// ---------------------------------------------------------------------------
// Bottom-bar actions

namespace {

// Walks all descendants of Owner, not just direct children, and picks actions by class name and
// property. The object name is the key under which the state is stored, so nameless actions are
// skipped, and two with the same name share one entry.
template <class F> void ForEachBottomBarAction(QObject* Owner, F&& Apply)
{
    if (!Owner)
        return;
    const TPublishedPropManager* props = PropMannagerUtils::PropManager;
    for (QObject* child : Owner->findChildren<QObject*>())
        if (child->inherits("TActionEx") && !child->objectName().isEmpty() &&
            props->GetPropertyBool(child, QStringLiteral("CanShowInBottomBar")))
            Apply(child, *props);
}

} // namespace

void TFileRegistry::ReadBottomBarActions(QObject* Owner)
{
    ForEachBottomBarAction(Owner, [this](QObject* action, const TPublishedPropManager& props) {
        const bool fallback = props.GetPropertyBool(action, QStringLiteral("DefaultShowInBottomBar"));
        props.SetPropertyBool(action, QStringLiteral("ShowInBottomBar"),
                              ReadBool(action->objectName(), fallback));
    });
}

void TFileRegistry::WriteBottomBarActions(QObject* Owner)
{
    ForEachBottomBarAction(Owner, [this](QObject* action, const TPublishedPropManager& props) {
        WriteBool(action->objectName(), props.GetPropertyBool(action, QStringLiteral("ShowInBottomBar")));
    });
}

// ---------------------------------------------------------------------------
// Windows

void TFileRegistry::LoadWindow()
{
    // Runs before the check for a form, so the file is opened even without one. The result is not
    // needed: when opening fails, the reads below give their defaults.
    Ensure();
    if (!FForm)
        return;
    const QString section = QLatin1String(WindowPosSection);
    FWindowPosExist = ReadInt(section, QStringLiteral("WindowPosExist"), 0) != 0;
    if (FWindowPosExist) {
        const int state = ReadInt(section, QStringLiteral("WindowState"), 0);
        if (state < 0 || state > 2 || !FForm->SetWindowState(state))
            StringsAndCharsUtils::Beep();
    }
    QRect bounds = FForm->Bounds();
    // Position and size apply in state 0 alone, matching SaveWindow, which stores them in that
    // state only.
    if (FForm->WindowState() == 0) {
        const int left = ReadInt(section, QStringLiteral("Left"), 1);
        const int top = ReadInt(section, QStringLiteral("Top"), 1);
        const int width = ReadInt(section, QStringLiteral("Width"), 1);
        const int height = ReadInt(section, QStringLiteral("Height"), 1);
        // 1 in all four is what the reads give without stored values. Then a margin is left on
        // each side: with an area of 1920 x 1080 and a border size of 10 the margins are 192 and
        // 108, leaving 1536 x 864.
        if (left != 1 || top != 1 || width != 1 || height != 1)
            bounds = QRect(left, top, width, height);
        else if (FBorderSize > 0) {
            // A border size of 0 would divide by zero: it places nothing.
            const QSize area = FForm->PlacementArea();
            const int w = area.width() / FBorderSize;
            const int h = area.height() / FBorderSize;
            bounds = QRect(w, h, area.width() - 2 * w, area.height() - 2 * h);
        }
    }
    const QSize desktop = FForm->DesktopSize();
    // Positions saved on a larger desktop are brought back: left at 2500 on a desktop 1920 wide
    // becomes 1, while the size stays.
    if (bounds.left() > desktop.width())
        bounds.moveLeft(1);
    if (bounds.top() > desktop.height())
        bounds.moveTop(1);
    if (bounds.top() < -10 && bounds.left() + bounds.width() < 0)
        bounds.moveLeft(1);
    if (bounds.top() + bounds.height() < 0)
        bounds.moveTop(1);
    if (bounds != FForm->Bounds())
        FForm->SetBounds(bounds);
}

void TFileRegistry::SaveWindow()
{
    if (!Ensure() || !FForm)
        return;
    const QString section = QLatin1String(WindowPosSection);
    const int state = FForm->WindowState();
    Write(section, QStringLiteral("WindowPosExist"), QStringLiteral("1"));
    Write(section, QStringLiteral("WindowState"), QString::number(state));
    // In the other states the bounds stored earlier stay as they are, so the last ones from state
    // 0 are there when the window is next loaded in it.
    if (state == 0) {
        const QRect bounds = FForm->Bounds();
        Write(section, QStringLiteral("Left"), QString::number(bounds.left()));
        Write(section, QStringLiteral("Top"), QString::number(bounds.top()));
        Write(section, QStringLiteral("Width"), QString::number(bounds.width()));
        Write(section, QStringLiteral("Height"), QString::number(bounds.height()));
    }
}

// ---------------------------------------------------------------------------
// List layouts

void TFileRegistry::LoadColumn(const TTreeLayout& Tv, int Index, TTreeColumn& Column, int DefaultWidth)
{
    // For a list named Tv, column 3 gives "Tv.Header.Columns[3].Width"; SaveColumn must build the
    // same keys. Without stored values a column takes the given width, its own index as position
    // and is visible.
    const QString key = Tv.Name + QStringLiteral(".Header.Columns[") + ::Index(Index) + QStringLiteral("].");
    Column.Width = ReadInteger(key + QStringLiteral("Width"), DefaultWidth);
    Column.Position = ReadInteger(key + QStringLiteral("Position"), Index);
    Column.Set(coVisible, ReadBool(key + QStringLiteral("Visible"), true));
}

void TFileRegistry::SaveColumn(const TTreeLayout& Tv, int Index, const TTreeColumn& Column)
{
    const QString key = Tv.Name + QStringLiteral(".Header.Columns[") + ::Index(Index) + QStringLiteral("].");
    WriteInteger(key + QStringLiteral("Width"), Column.Width);
    WriteInteger(key + QStringLiteral("Position"), Column.Position);
    WriteBool(key + QStringLiteral("Visible"), Column.Has(coVisible));
}

void TFileRegistry::LoadVirtualStringTree(TTreeLayout* Tv, const QList<int>& Columns)
{
    if (!Tv)
        return;
    const QString& name = Tv->Name;
    Tv->AutoSort = false;
    Tv->UseExplorerTheme = true;
    Tv->DblClickResize = true;
    Tv->DefaultText = ReadString(name + QStringLiteral(".DefaultText"), QStringLiteral("0"));
    Tv->DirectInput = ReadBool(name + QStringLiteral(".DirectInput"), false);
    Tv->IncrementalSearchAll = !Tv->DirectInput;

    // Given 5 widths and 7 columns, the last two columns keep their settings and captions, since
    // there is no default width for them.
    const int count = int(std::min<qsizetype>(Columns.size(), qsizetype(Tv->Columns.size())));
    const TLanguages* first = WordLibraries[0];
    const bool translate = first && first->Count() > 1 && first->ActiveLanguageIndex() > 0;
    for (int i = 0; i < count; ++i) {
        TTreeColumn& column = Tv->Columns[std::size_t(i)];
        LoadColumn(*Tv, i, column, Columns[i]);
        if (translate)
            column.Caption = LanguageUtils::TranslateText(column.Caption, QLatin1String(LanguageErrorText));
    }
    const int columns = int(Tv->Columns.size());
    // An index stored for a list with other columns must not point outside: with 7 columns, 9
    // becomes -1, as does a value below -1. The default -1 passes as it is.
    auto columnIndex = [columns](int value) { return value >= -1 && value < columns ? value : -1; };
    Tv->SortColumn = columnIndex(ReadInteger(name + QStringLiteral(".Header.SortColumn"), -1));
    Tv->LastSubSortColumnsIndex =
        ReadInteger(name + QStringLiteral(".Header.Columns.LastSubSortColumnsIndex"), -1);
    Tv->SortDirection = ReadInteger(name + QStringLiteral(".Header.SortDirection"), 0) == 1 ? 1 : 0;
    Tv->DefaultNodeHeight =
        ReadInteger(name + QStringLiteral(".DefaultNodeHeight"), TreeLayout::DefaultTvNodeHeight);
    Tv->Indent = ReadInteger(name + QStringLiteral(".Indent"), 18);
    // Without application fonts the stored names are not read and the list keeps the fonts it has.
    if (const TreeLayout::TApplicationTreeFonts* fonts = TreeLayout::ApplicationTreeFonts()) {
        Tv->Font.Name = ReadString(name + QStringLiteral(".Font.Name"), fonts->TvRowFont.Name);
        Tv->HeaderFont.Name =
            ReadString(name + QStringLiteral(".Header.Font.Name"), fonts->TvHeaderFont.Name);
    }
    Tv->ShowBackground = ReadBool(name + QStringLiteral(".ShowBackground"), true);

    // The entries below are appended, so a second load without this would double them.
    Tv->SubSortColumnsRegistry.clear();
    // A damaged count is held between 0 and the limit, so it cannot fill memory with entries.
    const int subsets =
        std::clamp(ReadInteger(name + QStringLiteral(".SortSubsetCount"), 0), 0, MaxSortSubsets);
    for (int s = 0; s < subsets; ++s) {
        // This key by itself holds the number of items, and the items hang below it: subset 0,
        // item 2 is read from ".SortSubsetItemsCount[0][2].ColumnIndex" after the list's name.
        const QString subsetKey = name + QStringLiteral(".SortSubsetItemsCount[") + ::Index(s) + u']';
        auto& subset = Tv->SubSortColumnsRegistry.emplace_back();
        const int items = std::clamp(ReadInteger(subsetKey, 0), 0, MaxSortSubsetItems);
        for (int k = 0; k < items; ++k) {
            const QString key = subsetKey + u'[' + ::Index(k) + QStringLiteral("].");
            TSubSortEntry& entry = subset.emplace_back();
            entry.ColumnIndex = ReadInteger(key + QStringLiteral("ColumnIndex"), 0);
            entry.SortDirection = ReadInteger(key + QStringLiteral("SortDirection"), 0);
            entry.MainColumn = ReadInteger(key + QStringLiteral("MainColumn"), 0);
            entry.MainColumnSortDirection = ReadInteger(key + QStringLiteral("MainColumnSortDirection"), 0);
        }
    }
    Tv->SetFixedColumn(ReadBool(name + QStringLiteral(".FixedColumn"), false));
    Tv->BackgroundFilename = ReadString(name + QStringLiteral(".BackgroundFilename"), QString());
    Tv->ShowIcons = ReadBool(name + QStringLiteral(".ShowIcons"), true);
}

void TFileRegistry::LoadVirtualStringTree(TTreeLayout* Tv, const QList<int>& Columns, int& LastColumn,
                                          int& LastRow)
{
    if (!Tv)
        return;
    LoadVirtualStringTree(Tv, Columns);
    // These two keys have no dot after the list's name, as in "TvLastColumn";
    // SaveVirtualStringTree writes them the same way.
    LastColumn = ReadInteger(Tv->Name + QStringLiteral("LastColumn"), 0);
    LastRow = ReadInteger(Tv->Name + QStringLiteral("LastRow"), 0);
}

void TFileRegistry::SaveVirtualStringTree(const TTreeLayout* Tv)
{
    if (!Tv)
        return;
    const QString& name = Tv->Name;
    WriteString(name + QStringLiteral(".DefaultText"), Tv->DefaultText);
    WriteBool(name + QStringLiteral(".DirectInput"), Tv->DirectInput);
    for (int i = 0; i < int(Tv->Columns.size()); ++i)
        SaveColumn(*Tv, i, Tv->Columns[std::size_t(i)]);
    WriteInteger(name + QStringLiteral("LastColumn"), Tv->FocusedColumn);
    // Without a focused row the row stored earlier stays in the file.
    if (Tv->FocusedRow >= 0)
        WriteInteger(name + QStringLiteral("LastRow"), Tv->FocusedRow);
    WriteInteger(name + QStringLiteral(".Header.Columns.LastSubSortColumnsIndex"),
                 Tv->LastSubSortColumnsIndex);
    WriteInteger(name + QStringLiteral(".Header.SortColumn"), Tv->SortColumn);
    WriteInteger(name + QStringLiteral(".Header.SortDirection"), Tv->SortDirection);
    WriteInteger(name + QStringLiteral(".DefaultNodeHeight"), Tv->DefaultNodeHeight);
    WriteInteger(name + QStringLiteral(".Indent"), Tv->Indent);
    WriteString(name + QStringLiteral(".Font.Name"), Tv->Font.Name);
    WriteString(name + QStringLiteral(".Header.Font.Name"), Tv->HeaderFont.Name);
    WriteBool(name + QStringLiteral(".ShowBackground"), Tv->ShowBackground);
    // The counts decide how much is read back: when a later save has fewer subsets, old entries
    // are not removed here, but the loader does not reach them.
    WriteInteger(name + QStringLiteral(".SortSubsetCount"), int(Tv->SubSortColumnsRegistry.size()));
    for (int s = 0; s < int(Tv->SubSortColumnsRegistry.size()); ++s) {
        const auto& subset = Tv->SubSortColumnsRegistry[std::size_t(s)];
        const QString subsetKey = name + QStringLiteral(".SortSubsetItemsCount[") + ::Index(s) + u']';
        WriteInteger(subsetKey, int(subset.size()));
        for (int k = 0; k < int(subset.size()); ++k) {
            const QString key = subsetKey + u'[' + ::Index(k) + QStringLiteral("].");
            const TSubSortEntry& entry = subset[std::size_t(k)];
            WriteInteger(key + QStringLiteral("ColumnIndex"), entry.ColumnIndex);
            WriteInteger(key + QStringLiteral("SortDirection"), entry.SortDirection);
            WriteInteger(key + QStringLiteral("MainColumn"), entry.MainColumn);
            WriteInteger(key + QStringLiteral("MainColumnSortDirection"), entry.MainColumnSortDirection);
        }
    }
    WriteBool(name + QStringLiteral(".FixedColumn"), Tv->FixedColumn);
    WriteString(name + QStringLiteral(".BackgroundFilename"), Tv->BackgroundFilename);
    WriteBool(name + QStringLiteral(".ShowIcons"), Tv->ShowIcons);
}

void TFileRegistry::LoadVirtualStringTreeFonts(TTreeLayout* Tv)
{
    if (!Tv)
        return;
    const QString& name = Tv->Name;
    const TreeLayout::TApplicationTreeFonts* fonts = TreeLayout::ApplicationTreeFonts();
    // Defaults come from the application fonts when these are set, else from the fonts the list
    // has at this moment, so missing entries then change nothing.
    const TTreeFont row = fonts ? fonts->TvRowFont : Tv->Font;
    const TTreeFont header = fonts ? fonts->TvHeaderFont : Tv->HeaderFont;
    Tv->DefaultNodeHeight =
        ReadInteger(name + QStringLiteral(".DefaultNodeHeight"), TreeLayout::DefaultTvNodeHeight);
    Tv->HeaderHeight =
        ReadInteger(name + QStringLiteral(".Header.Height"), TreeLayout::DefaultTvHeaderHeight);
    Tv->Font.Name = ReadString(name + QStringLiteral(".Font.Name"), row.Name);
    Tv->Font.Size = ReadInteger(name + QStringLiteral(".Font.Size"), row.Size);
    // Keeps the lowest four bits: a stored 19 becomes 3.
    Tv->Font.Style = ReadInteger(name + QStringLiteral(".Font.Style"), row.Style) & 0xF;
    // Colours pass through int both ways because the file holds signed numbers: 0xFF000000 is
    // stored as -16777216 and comes back as the same colour.
    Tv->Font.Color = std::uint32_t(ReadInteger(name + QStringLiteral(".Font.Color"), int(row.Color)));
    Tv->HeaderFont.Name = ReadString(name + QStringLiteral(".Header.Font.Name"), header.Name);
    Tv->HeaderFont.Size = ReadInteger(name + QStringLiteral(".Header.Font.Size"), header.Size);
    Tv->HeaderFont.Style = ReadInteger(name + QStringLiteral(".Header.Font.Style"), header.Style) & 0xF;
}

void TFileRegistry::SaveVirtualStringTreeFonts(const TTreeLayout* Tv)
{
    if (!Tv)
        return;
    const QString& name = Tv->Name;
    WriteInteger(name + QStringLiteral(".DefaultNodeHeight"), Tv->DefaultNodeHeight);
    WriteInteger(name + QStringLiteral(".Header.Height"), Tv->HeaderHeight);
    WriteString(name + QStringLiteral(".Font.Name"), Tv->Font.Name);
    WriteInteger(name + QStringLiteral(".Font.Size"), Tv->Font.Size);
    WriteInteger(name + QStringLiteral(".Font.Style"), Tv->Font.Style);
    WriteInteger(name + QStringLiteral(".Font.Color"), int(Tv->Font.Color));
    WriteString(name + QStringLiteral(".Header.Font.Name"), Tv->HeaderFont.Name);
    WriteInteger(name + QStringLiteral(".Header.Font.Size"), Tv->HeaderFont.Size);
    WriteInteger(name + QStringLiteral(".Header.Font.Style"), Tv->HeaderFont.Style);
}

// Both parts check Tv for null themselves. The fonts come second and read the node height, and the
// font names, from the same keys as the first part.
void TFileRegistry::LoadVirtualStringTreeEx(TTreeLayout* Tv, const QList<int>& Columns)
{
    LoadVirtualStringTree(Tv, Columns);
    LoadVirtualStringTreeFonts(Tv);
}

void TFileRegistry::SaveVirtualStringTreeEx(const TTreeLayout* Tv)
{
    SaveVirtualStringTree(Tv);
    SaveVirtualStringTreeFonts(Tv);
}

// ---------------------------------------------------------------------------
// All files

bool TFileRegistry::SaveRegistriesList()
{
    if (!RegistriesList)
        return true;
    bool all = true;
    for (int i = 0; i < RegistriesList->Count(); ++i) {
        TMemIniFileEx* file = RegistriesList->File(i);
        if (file->ChangeCount() <= 0)
            continue;
        QString error;
        // The count goes back to 0 only after a successful write, so a file that failed is tried
        // again by the next call. One failure does not keep the others from being saved.
        if (file->UpdateFile(&error))
            file->SetChangeCount(0);
        else {
            all = false;
            ReportError(
                QStringLiteral("TFileRegistry.SaveRegistriesList... %1: %2").arg(file->FileName(), error));
        }
    }
    return all;
}

// Copies ini files on disk; changes still in memory are not included unless SaveRegistriesList ran
// before, and files already held in RegistriesList are not read again here.
void TFileRegistry::SwitchIniFiles(bool MemoryStickMode)
{
    if (!FolderDefs::IsSet(FolderDefs::RegistryFolder) || ComputerFolderName().isEmpty()) {
        ReportError(QStringLiteral("TFileRegistry.SwitchIniFiles... no registry folder or computer name"));
        return;
    }
    const QString from = MemoryStickMode ? LocalFolder() : CommonFolder();
    const QString to = MemoryStickMode ? CommonFolder() : LocalFolder();
    GlobalDefines::HourGlassOn();
    FilesAndFoldersUtils::ForceFolder(to);
    TFileList files;
    FilesAndFoldersUtils::GetFileList(files, from, QString(), false, true, true);
    for (const TFileListItem& file : files)
        FilesAndFoldersUtils::CopyFile(from + u'/' + file.Name, to + u'/' + file.Name);
    GlobalDefines::HourGlassOff();
}
