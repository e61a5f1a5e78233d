/*
 * Recomputes the coFixed bit of a layout's columns from one flag and keeps the process-wide
 * pointer to the list fonts.
 */
#include "core/TreeLayout.h"

void TTreeLayout::SetFixedColumn(bool Fixed)
{
    FixedColumn = Fixed;
    bool first = Fixed;
    for (TTreeColumn& c : Columns) {
        const bool fix = first && c.Has(coVisible);
        c.Set(coFixed, fix);
        if (fix)
            first = false;
    }
}

namespace TreeLayout {
namespace {
const TApplicationTreeFonts* GlobalFonts = nullptr;
}

const TApplicationTreeFonts* ApplicationTreeFonts()
{
    return GlobalFonts;
}

void SetApplicationTreeFonts(const TApplicationTreeFonts* Fonts)
{
    // Stores the pointer alone, so the fonts must outlive their use.
    GlobalFonts = Fonts;
}

} // namespace TreeLayout
