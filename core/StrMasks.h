#pragma once
// Wildcard masks for names: "*" matches any run of characters, "?" any single
// one; a-z compare equal to A-Z, every other character by its code. The match
// gives up after 200 steps, so very long names match no mask.
#include <QStringView>

namespace StrMasks {

bool MatchesMask(QStringView Mask, QStringView Text);

} // namespace StrMasks
