#include "core/SortUtils.h"

#include "core/FormatUtils.h"
#include "platform/DateFormat.h"

#include <algorithm>
#include <cmath>

namespace SortUtils {
namespace {

// The plain number parser: leading blanks, a sign and "." as the decimal point.
double PlainNumber(const QString& Text)
{
    bool ok = false;
    const double value = Text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

double ValueOf(const QString& Text, quint8 SortKind)
{
    switch (SortKind) {
    case SortKindInteger:
        return double(FormatUtils::TextToIntDef(Text, 0));
    case SortKindNumber:
        return PlainNumber(Text);
    case SortKindDate:
        return DateFormat::TryStrToDate(Text).value_or(0.0);
    case SortKindTime:
        return DateFormat::TryStrToTime(Text).value_or(0.0);
    case SortKindDateTime: {
        // The date, a blank, the time; a text without a time is a date alone.
        const QString trimmed = Text.trimmed();
        const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return DateFormat::TryStrToDate(trimmed).value_or(0.0);
        const auto date = DateFormat::TryStrToDate(trimmed.left(blank));
        const auto time = DateFormat::TryStrToTime(trimmed.mid(blank + 1).trimmed());
        return date && time ? DateFormat::ComposeDateTime(*date, *time) : 0.0;
    }
    default:
        return 0.0;
    }
}

} // namespace

void QuickSortStrings(int L, int R, quint8 SortKind, QList<TSortRow>& List)
{
    if (List.isEmpty())
        return;
    if (SortKind == SortKindText) {
        std::sort(List.begin(), List.end(), [](const TSortRow& a, const TSortRow& b) {
            return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
        });
        return;
    }
    L = std::clamp(L, 0, int(List.size()) - 1);
    R = std::clamp(R, 0, int(List.size()) - 1);
    // Each text's value is read once, not at every comparison; the values
    // travel with their rows.
    QList<double> values(List.size());
    for (int i = L; i <= R; ++i)
        values[i] = ValueOf(List[i].Text, SortKind);
    QuickSortRange(
        L, R, [&](int A, int B) { return values[A] < values[B]; },
        [&](int A, int B) {
            List.swapItemsAt(A, B);
            values.swapItemsAt(A, B);
        });
}

qint32 CompareDouble(double A, double B)
{
    if (std::isnan(A) || std::isnan(B))
        return -1;
    if (A < B)
        return -1;
    if (A > B)
        return 1;
    return 0;
}

} // namespace SortUtils
