#pragma once
// The rows of one table as a list shows them: filtered by the search text and
// sorted by a column's property. The model keeps the rows' identifiers, never
// pointers, and looks each row up when it is asked for it, so a table that is
// reloaded meanwhile (every reconnect reloads every table) leaves at worst an
// empty cell until the next Refresh, never a freed row.
#include "client/model/FoldedSearchTexts.h"
#include "core/GlobalDefines.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class TSortableCollection;
class TVisibleCollection;
class TVisibleCollectionItem;

// One column of a list: its caption, hint, the property it shows and sorts by
// (matched without regard to case), its alignment and width.
struct TListColumn
{
    QString Caption;
    QString Hint;
    QByteArray PropertyName;
    Qt::Alignment TextAlign = Qt::AlignLeft | Qt::AlignVCenter;
    int Width = 100;
    bool AutoSize = false;
    bool UseSeparator = true;
    // Sort by the shown text rather than by a property: for columns whose
    // text is looked up elsewhere (a practice's name for its number).
    bool SortByText = false;
};

class TTableListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The texts of a row that the search looks at, in the order tried.
    using TSearchFields = std::function<QStringList(const TVisibleCollectionItem& Row)>;
    // The text of a row in a column.
    using TCellText = std::function<QString(const TVisibleCollectionItem& Row, const TListColumn& Column)>;
    // Whether a row is listed at all, before the search looks at it.
    using TRowFilter = std::function<bool(const TVisibleCollectionItem& Row)>;
    // The colour of a small square before a cell's text (AARRGGBB), 0 for none;
    // given as the cell's Qt::DecorationRole.
    using TCellMark = std::function<quint32(const TVisibleCollectionItem& Row, const TListColumn& Column)>;

    // Roles beyond Qt's: the row's identifier, the second line of a row and
    // the row's own colour (a blue-green-red word, 0 for none), the icon
    // before a second line.
    enum TRole { IDRole = Qt::UserRole + 1, SecondLineRole, UserColorRole, SecondLineIconRole };
    // The icon before a row's second line in a column; a null icon for none.
    using TCellIcon = std::function<QIcon(const TVisibleCollectionItem& Row, const TListColumn& Column)>;

    explicit TTableListModel(TVisibleCollection* Table, QObject* Parent = nullptr);
    ~TTableListModel() override;
    TVisibleCollection* Table() const { return FTable; }

    void SetColumns(const QList<TListColumn>& Columns);
    const QList<TListColumn>& Columns() const { return FColumns; }
    // The column that shows the property; -1 when none does.
    int ColumnOfProperty(const QByteArray& PropertyName) const;
    void SetSearchFields(TSearchFields SearchFields)
    {
        FSearchFields = std::move(SearchFields);
        FKept.SearchTexts.Clear();
        FKept.MatchKept = false;
    }
    // The same fields as the search fields, written straight into a kept
    // model's texts (8-bit fields as their bytes), so that a large table's
    // texts are made without a text object per field. A writer is made for
    // every pass over the rows, so that it may keep what rows share (the
    // text of a date) for that pass.
    using TWriteSearchFields =
        std::function<void(const TVisibleCollectionItem& Row, TFoldedSearchTexts::TFieldWriter& Out)>;
    using TWriteSearchFieldsMaker = std::function<TWriteSearchFields()>;
    void SetWriteSearchFields(TWriteSearchFieldsMaker Maker)
    {
        FWriteSearchFields = std::move(Maker);
        FKept.SearchTexts.Clear();
        FKept.MatchKept = false;
    }
    // A kept model's sort key of a text property, written by the page rather
    // than read through the property: the same bytes, made without the
    // property's own joins. Made for every pass, as the search's writer.
    using TWriteSortKey = std::function<void(const TVisibleCollectionItem& Row, QByteArray& Out)>;
    using TWriteSortKeyMaker = std::function<TWriteSortKey()>;
    void SetWriteSortKey(const QByteArray& PropertyName, TWriteSortKeyMaker Maker);
    void SetCellText(TCellText CellText) { FCellText = std::move(CellText); }
    void SetSecondLine(TCellText SecondLine) { FSecondLine = std::move(SecondLine); }
    // Takes effect with the next Refresh.
    void SetRowFilter(TRowFilter RowFilter) { FRowFilter = std::move(RowFilter); }
    // Instead of a fixed filter: one made at the start of every Refresh, for
    // a filter that reads the clock or a control once rather than per row.
    using TRowFilterMaker = std::function<TRowFilter()>;
    void SetRowFilterMaker(TRowFilterMaker Maker) { FRowFilterMaker = std::move(Maker); }
    void SetCellMark(TCellMark CellMark) { FCellMark = std::move(CellMark); }
    void SetSecondLineIcon(TCellIcon SecondLineIcon) { FSecondLineIcon = std::move(SecondLineIcon); }

    // Takes effect with the next Refresh.
    void SetSearchText(const QString& Text) { FSearchText = Text; }
    QString SearchText() const { return FSearchText; }
    // The column the rows are sorted by (-1: table order) and its direction;
    // takes effect with the next Refresh.
    void SetSort(int Column, TSortDirection Direction);
    int SortColumn() const { return FSortColumn; }
    TSortDirection SortDirection() const { return FSortDirection; }

    // Keeps the rows' search texts and every column's sort keys between
    // refreshes, so that typing and sort clicks on a large table do not make
    // them anew every time. The rows that changed in this table or show a row
    // that changed in one of Sources (the other tables whose rows the texts
    // show), as their change stamps tell, have theirs made anew. Only for
    // search fields and columns whose texts come from these tables alone.
    // What a refresh leaves unmade (after the page was filled, or after many
    // rows changed at once) is made in slices of a few milliseconds from the
    // event loop, so that the window stays responsive and the first search or
    // sort click finds it made; one that comes earlier makes the rest at once.
    void KeepTexts(QList<const TSortableCollection*> Sources);
    // Whether the search texts, every column's sort keys and (with
    // SetShownSourceIDs) the index of the rows by what they show are made,
    // each with room for rows to come.
    bool KeptTextsMade() const;
    // Makes up to Rows rows' search texts, one column's sort keys or the
    // index of what rows show, or gives one of them room for rows to come
    // (what is left, in that order); false when nothing is left. The event
    // loop's slices call it; so may a test that wants slices of its own size.
    bool MakeKeptTexts(int Rows);
    // The identifiers of the Sources' rows whose texts a row shows, compared
    // without regard to case as tables look their rows up. With it, a change
    // of a source row makes anew only the texts of the rows that show it,
    // found through an index of the rows by what they show; without it,
    // every row's.
    using TShownIDs = QVarLengthArray<QByteArrayView, 4>;
    using TShownSourceIDs = std::function<void(const TVisibleCollectionItem& Row, TShownIDs& IDs)>;
    void SetShownSourceIDs(TShownSourceIDs Of)
    {
        FShownSourceIDs = std::move(Of);
        FKept.Valid = false;
    }
    // Bytes the kept texts hold.
    qsizetype KeptTextsBytes() const;

    // Filters and sorts the table anew; the views call it after every change
    // of the table, the search or the sort.
    void Refresh();

    // The identifier of the row shown at Row, empty outside the list.
    QByteArray IDOfRow(int Row) const;
    // Where the row with that identifier is shown, -1 when it is not.
    int RowOfID(const QByteArray& ID) const;
    // The table row shown at Row, looked up now; nullptr when it is gone.
    TVisibleCollectionItem* RowObject(int Row) const;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // The default cell text: the property's value, 8-bit texts as Windows-1252.
    static QString PropertyText(const TVisibleCollectionItem& Row, const TListColumn& Column);
    // True when the search text (wildcards allowed, Ä, Ö, Ü as AE, OE, UE,
    // case ignored) occurs in one of the fields; an empty search keeps all.
    static bool Matches(const QString& SearchText, const QStringList& Fields);

private:
    // How a kept model lists its rows: what it keeps of every row is brought
    // up to date with the rows that changed since the last refresh.
    void RefreshKept();
    // Brings the kept stamps, texts, keys and order up to date with the table.
    void SyncKept();
    bool SourcesChanged() const;
    TFoldedSearchTexts::TWriteFields SearchFieldsOfRows() const;
    // Marks the rows that show a source row that changed as changed (in both
    // maps of old and new positions); true when the index of shown source
    // rows was made for the rows as they are now.
    bool MarkRowsOfChangedSources(std::vector<int>& OldOfNew, std::vector<int>& NewOfOld);
    // The index of the rows by the source rows they show.
    void FileShown(int Row);
    void UnfileShown(int Row);
    void MakeShownIndex();
    // Whether changes of the sources are looked up in the index, and whether
    // it is made for every row.
    bool ShownIndexWanted() const { return FShownSourceIDs && !FTextSources.isEmpty(); }
    // Files up to Rows rows not yet filed, starting the index when there is none.
    void FileShownRows(int Rows);
    // Whether what is kept of every row has room for the rows to come; with
    // Grow, the first that has too little is given more.
    template <class Self> static bool RoomLeft(Self& Model, bool Grow);
    void UpdateShownIndex(const std::vector<int>& OldOfNew, const std::vector<int>& NewOfOld);
    // Makes the search texts of the rows up to Rows.
    void MakeSearchTexts(int Rows);
    // The sort keys of a property, made for no row yet when new; nullptr for
    // a property the rows have no sort key for.
    struct TSortKeys;
    TSortKeys* KeysOf(const QByteArray& PropertyName);
    void MakeKeys(TSortKeys& Keys, int Rows);
    // Makes the text keys of rows for one pass.
    TRowTexts::TMake KeyTexts(const TSortKeys& Keys) const;
    // The sort keys of the column's property for every row, and the rows in
    // their order (ties in table order).
    bool KeepSortOrder(const QByteArray& PropertyName, bool Ascending);
    // Makes what is left a slice at a time from the event loop.
    void MakeKeptTextsLater();
    static void ArmFirstWaiting();
    void MakeKeptTextsSlice();
    bool SortsBefore(int A, int B) const;
    void SortAll();
    // The kept order after a change: the old position of every row now in
    // the table and the new position of every old row (-1: new, changed or gone).
    void UpdateOrder(const std::vector<int>& OldOfNew, const std::vector<int>& NewOfOld);

    TVisibleCollection* FTable;
    QList<TListColumn> FColumns;
    TSearchFields FSearchFields;
    TWriteSearchFieldsMaker FWriteSearchFields;
    QList<std::pair<QByteArray, TWriteSortKeyMaker>> FWriteSortKeys;
    TCellText FCellText = &TTableListModel::PropertyText;
    TCellText FSecondLine;
    TRowFilter FRowFilter;
    TRowFilterMaker FRowFilterMaker;
    TCellMark FCellMark;
    TCellIcon FSecondLineIcon;
    QString FSearchText;
    int FSortColumn = -1;
    TSortDirection FSortDirection = SortDirectionAscending;
    QList<QByteArray> FIDs;
    // A kept model: the table positions of the rows FIDs lists, brought up to
    // date with every change, so that a refresh replaces only the identifiers
    // of the run of rows that differs (a change of one row does not copy every
    // identifier).
    std::vector<int> FListed;
    bool FListedKept = false;
    // Where each identifier is shown, made once a refresh is asked for more
    // than a few of them (a view restoring its selection asks for each).
    mutable QHash<QByteArray, int> FRowsOfIDs;
    mutable int FRowOfIDCalls = 0;

    bool FKeepTexts = false;
    QList<const TSortableCollection*> FTextSources;
    TShownSourceIDs FShownSourceIDs;
    // A property's values as sort keys: texts, or numbers for number properties.
    struct TSortKeys
    {
        QByteArray Property;
        bool Numbers = false;
        bool Integers = false;
        TWriteSortKeyMaker Write;
        TRowTexts Texts;
        std::vector<double> NumberKeys;
        int Made() const { return Numbers ? int(NumberKeys.size()) : Texts.Count(); }
        double Number(const TVisibleCollectionItem& Row) const;
    };
    // What a kept model keeps of the table's rows, by position.
    struct TKept
    {
        bool Valid = false;
        // The table's change count and the rows' change stamps when last kept.
        quint64 TableChanges = 0;
        std::vector<quint64> Stamps;
        std::vector<QByteArray> IDs;
        // Each source's change count, and (with FShownSourceIDs) its rows'
        // stamps and identifiers.
        std::vector<quint64> SourceChanges;
        std::vector<std::vector<quint64>> SourceStamps;
        std::vector<std::vector<QByteArray>> SourceIDs;
        // The rows by the source rows they show, by position: made a slice
        // at a time from the event loop with the texts (or at once by the
        // first change of a source that comes earlier), then brought up to
        // date with the rows' changes. Each upper-cased source identifier
        // has a number.
        struct TShownIndex
        {
            bool Valid = false;
            QHash<QByteArray, int> Numbers;
            // The positions of the rows that show each number, and the
            // numbers each position is filed under.
            std::vector<std::vector<int>> Rows;
            std::vector<QVarLengthArray<int, 3>> Of;
            // While it is being made: which positions are filed (none left
            // to file when empty), how many are not, and where to look next.
            std::vector<char> Filed;
            size_t Unfiled = 0;
            size_t Next = 0;
            bool Whole() const { return Valid && Filed.empty(); }
        } Shown;
        // The search texts of the first rows (every row once made).
        TFoldedSearchTexts SearchTexts;
        // The search the flags were made for, and the rows it matches.
        QString MatchedSearch;
        bool MatchKept = false;
        std::vector<bool> Matching;
        // The sort keys of the columns' properties, each made for its first rows.
        std::vector<TSortKeys> Keys;
        // Every row's position in the order of Keys[OrderKeys].
        bool OrderKept = false;
        size_t OrderKeys = 0;
        bool OrderAscending = true;
        std::vector<int> Order;
        // Room for a refresh's positions, kept: a large table's refresh
        // would otherwise ask the system for fresh pages every time.
        std::vector<int> OldOfNew;
        std::vector<int> NewOfOld;
        std::vector<int> Stayed;
        std::vector<int> Listing;
    } FKept;
    QTimer* FSliceTimer = nullptr;
};
