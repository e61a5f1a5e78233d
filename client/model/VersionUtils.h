#pragma once
// Program versions as the download server and the executable write them:
// numbers separated by "." (a "," counts as "." too, as older version texts
// were written), compared part by part, so "2.10" is newer than "2.9" and
// "2.7" equals "2.7.0".
#include <QList>
#include <QString>

#include <optional>

namespace VersionUtils {

// At most this many parts and digits per part; longer texts are no version.
constexpr int MaxParts = 8;
constexpr int MaxPartDigits = 9;

// The parts of a version text (surrounding blanks and line ends ignored);
// nothing when the text is no version (empty, letters, an empty part, too
// long).
std::optional<QList<int>> ParseVersion(const QString& Text);
// The version with "," written as "."; empty when the text is no version.
QString NormalizedVersion(const QString& Text);
// Below 0 when Left is older than Right, 0 when equal, above 0 when newer;
// missing parts count as 0.
int CompareVersions(const QList<int>& Left, const QList<int>& Right);

} // namespace VersionUtils
