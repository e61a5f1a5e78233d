#pragma once
// The layout of a list view (a tree of rows with header columns) as plain data:
// what the ini-file store reads and writes for a list. The client's list
// control copies its state into a TTreeLayout before saving and applies one
// after loading.
#include <QString>

#include <cstdint>
#include <vector>

// Column options the layouts carry, as bits.
enum TTreeColumnOption : std::uint32_t {
    coVisible = 1,
    coEnabled = 2,
    coFixed = 4,
    coShowDropMark = 8,
};

struct TTreeColumn
{
    QString Caption;
    int Width = 50;
    int Position = 0;
    // 0 left, 1 right, 2 centre.
    int Alignment = 0;
    std::uint32_t Options = coVisible | coEnabled | coShowDropMark;

    bool Has(TTreeColumnOption Option) const { return (Options & Option) != 0; }
    void Set(TTreeColumnOption Option, bool On)
    {
        Options = On ? Options | Option : Options & ~std::uint32_t(Option);
    }
};

// One entry of a stored sort subset.
struct TSubSortEntry
{
    int ColumnIndex = 0;
    int SortDirection = 0;
    int MainColumn = 0;
    int MainColumnSortDirection = 0;

    friend bool operator==(const TSubSortEntry&, const TSubSortEntry&) = default;
};

// A font as the layouts store it; Style bits: 1 bold, 2 italic, 4 underline,
// 8 strike-out. Color: 0xAARRGGBB.
struct TTreeFont
{
    QString Name;
    int Size = 9;
    int Style = 0;
    std::uint32_t Color = 0xFF000000;
};

struct TTreeLayout
{
    // The list's component name: every stored key begins with it.
    QString Name;
    QString DefaultText;
    bool DirectInput = false;
    // Incremental search: off while the cells take direct input.
    bool IncrementalSearchAll = true;
    bool AutoSort = true;
    bool UseExplorerTheme = false;
    bool DblClickResize = false;
    bool ShowBackground = true;
    std::vector<TTreeColumn> Columns;
    int SortColumn = -1;
    int SortDirection = 0;
    int LastSubSortColumnsIndex = -1;
    int DefaultNodeHeight = 23;
    int HeaderHeight = 23;
    int Indent = 18;
    TTreeFont Font;
    TTreeFont HeaderFont;
    bool FixedColumn = false;
    QString BackgroundFilename;
    bool ShowIcons = true;
    std::vector<std::vector<TSubSortEntry>> SubSortColumnsRegistry;
    // -1: none.
    int FocusedColumn = -1;
    int FocusedRow = -1;

    // Stores the flag; with it the first visible column is fixed, without it
    // no column is.
    void SetFixedColumn(bool Fixed);
};

namespace TreeLayout {

// The list controls' row and header heights.
constexpr int DefaultTvNodeHeight = 23;
constexpr int DefaultTvHeaderHeight = 23;

// The client's fonts for list rows and headers; set by the client at start.
// While none are set, layouts keep their own font names.
struct TApplicationTreeFonts
{
    TTreeFont TvRowFont;
    TTreeFont TvHeaderFont;
};
const TApplicationTreeFonts* ApplicationTreeFonts();
void SetApplicationTreeFonts(const TApplicationTreeFonts* Fonts);

} // namespace TreeLayout
