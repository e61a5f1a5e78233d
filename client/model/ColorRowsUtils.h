#pragma once
// The colour palette: eight rows of twelve colours built from fixed runs at
// start. Nothing in the client reads it yet; it is kept for a colour picker.
#include "core/ColorUtilsFMX.h"
#include "persistence/StreamClassesCollections.h"

#include <memory>

class TColorItems;
class TColorRows;

class TColorItem : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TColorItem, TVisibleCollectionItem);

public:
    explicit TColorItem(TStreamableCollection* Collection);
    TColorItems* Parent() const;

    TAlphaColor Color() const { return FColor; }
    void SetColor(TAlphaColor Value) { SetField(FColor, Value); }

private:
    TAlphaColor FColor = 0;
};

class TColorItems : public TTypedCollection<TColorItem>
{
    QUORVEX_CLASS(TColorItems, TTypedCollection<TColorItem>);

public:
    TColorItem* AddColorItem(TAlphaColor Color);
};

class TColorRow : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TColorRow, TVisibleCollectionItem);

public:
    explicit TColorRow(TStreamableCollection* Collection);
    ~TColorRow() override;
    TColorRows* Parent() const;
    TColorItems* ColorItems() const { return FColorItems.get(); }

private:
    std::unique_ptr<TColorItems> FColorItems;
};

class TColorRows : public TTypedCollection<TColorRow>
{
    QUORVEX_CLASS(TColorRows, TTypedCollection<TColorRow>);

public:
    // Clears the palette and builds its eight rows.
    void Initialisize();
    // The first item, row by row, of exactly that colour; nullptr if none.
    TColorItem* ColorItemOfColor(TAlphaColor Color) const;
    // A new item in the last row, or in a new row when there is none or the
    // last one is full.
    TColorItem* AddColorItem();
};

namespace ColorUtilsFMX {
extern TColorRows* ColorRows;
}
