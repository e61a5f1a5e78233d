/*
 * Holds the colour palette as rows of colour items that report their changes upwards. Initialisize
 * fills it from one fixed row and from runs, in which AddRun derives each colour from the one
 * before; ColorItemOfColor searches it and AddColorItem extends it at the end.
 */
#include "client/model/ColorRowsUtils.h"

namespace ColorUtilsFMX {
TColorRows* ColorRows = nullptr;
}

QUORVEX_FIELDS(TColorItem)
{
    return {Field("Color", &TColorItem::Color, &TColorItem::SetColor)};
}

TColorItem::TColorItem(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection)
{
    // A new item counts as unchanged until a colour is set.
    SetChanged(false);
}

TColorItems* TColorItem::Parent() const
{
    return dynamic_cast<TColorItems*>(Collection());
}

QUORVEX_FIELDS(TColorItems)
{
    return {};
}

TColorItem* TColorItems::AddColorItem(TAlphaColor Color)
{
    TColorItem* item = Add();
    item->SetColor(Color);
    return item;
}

QUORVEX_FIELDS(TColorRow)
{
    return {Field("ColorItems", &TColorRow::FColorItems)};
}

TColorRow::TColorRow(TStreamableCollection* Collection)
    : TVisibleCollectionItem(Collection), FColorItems(std::make_unique<TColorItems>())
{
    // A change of an item marks the row and so the palette.
    FColorItems->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    SetChanged(false);
}

TColorRow::~TColorRow() = default;

TColorRows* TColorRow::Parent() const
{
    return dynamic_cast<TColorRows*>(Collection());
}

QUORVEX_FIELDS(TColorRows)
{
    return {};
}

namespace {

// One run of a row. A default run has Count 0 and adds nothing, which is how a row made of a
// single run fills its second place.
struct TRun
{
    TAlphaColor Start = 0;
    int Percent = 0;
    int Count = 0;
    bool Clamp = true;
};

// Start, then each colour Percent brighter (darker) than the one before.
void AddRun(TColorItems& Items, const TRun& Run)
{
    TAlphaColor color = Run.Start;
    for (int i = 0; i < Run.Count; ++i) {
        // Added before it is adjusted, so the first item is Start itself and a run of 6 holds
        // Start and five steps.
        Items.AddColorItem(color);
        color = ColorUtilsFMX::AdjustColor(color, Run.Percent, false, Run.Clamp);
    }
}

} // namespace

void TColorRows::Initialisize()
{
    // Makes a repeated call rebuild the palette instead of appending eight more rows.
    Clear();
    TColorItems* first = Add()->ColorItems();
    for (TAlphaColor c : {0xFF000000u, 0xFFFFFFFFu, 0xFF404040u, 0xFF808080u, 0xFFE0E0E0u, 0xFFFF0000u,
                          0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFF4C6800u})
        first->AddColorItem(c);
    // The second row runs without clamping: its channels wrap.
    const TRun rows[][2] = {
        {{0xFF122A48, 12, 12, false}, {}},          {{0xFF730025, 16, 6}, {0xFF640000, 25, 6}},
        {{0xFF786B54, 16, 6}, {0xFF646400, 25, 6}}, {{0xFF282828, 16, 12}, {}},
        {{0xFF8A4E00, 25, 6}, {0xFF006363, 18, 6}}, {{0xFF5C005C, 25, 6}, {0xFF7D002D, 25, 6}},
        {{0xFF385624, 25, 6}, {0xFF2F008D, 25, 6}},
    };
    for (const auto& row : rows) {
        TColorItems* items = Add()->ColorItems();
        // The counts of both runs must come to twelve: 12 and 0, or 6 and 6.
        for (const TRun& run : row)
            AddRun(*items, run);
    }
}

TColorItem* TColorRows::ColorItemOfColor(TAlphaColor Color) const
{
    for (int r = 0; r < Count(); ++r) {
        const TColorItems* items = GetItem(r)->ColorItems();
        // The whole value is compared, alpha included: 0xFF808080 does not match 0x00808080.
        for (int i = 0; i < items->Count(); ++i)
            if (items->GetItem(i)->Color() == Color)
                return items->GetItem(i);
    }
    return nullptr;
}

TColorItem* TColorRows::AddColorItem()
{
    TColorRow* row = Count() > 0 ? GetItem(Count() - 1) : nullptr;
    // Twelve items make a row full. Straight after Initialisize the last row holds twelve, so the
    // first call opens a ninth row.
    if (!row || row->ColorItems()->Count() > 11)
        row = Add();
    // The item comes back with colour 0; the caller sets the colour.
    return row->ColorItems()->Add();
}
