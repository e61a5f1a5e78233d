#pragma once
// Sorting of text rows by the value their text stands for, and the three-way
// comparison of doubles that the collections use for float fields.
#include <QList>
#include <QString>
#include <cstdint>

namespace SortUtils {

// One row of an ordered string list: its text and the object it carries.
struct TSortRow
{
    QString Text;
    void* Object = nullptr;
};

enum TSortKind : quint8 {
    SortKindInteger = 1, // "1.000" counts 1000
    SortKindNumber = 2,  // "." as the decimal point
    SortKindDate = 3,
    SortKindTime = 4,
    SortKindText = 5, // the whole list, ignoring case; L and R are not used
    SortKindDateTime = 6,
};

// Sorts rows L..R ascending by SortKind (quicksort, not stable); each row's
// object travels with its text. An empty list is not touched.
void QuickSortStrings(int L, int R, quint8 SortKind, QList<TSortRow>& List);

// -1 when A < B, 1 when A > B, 0 when equal; -1 when either is not a number.
qint32 CompareDouble(double A, double B);

// Heap sort over positions L..R with the same Less and Exchange as
// QuickSortRange: n log n on any input. Not stable.
template <class TLess, class TExchange> void HeapSortRange(int L, int R, TLess Less, TExchange Exchange)
{
    const int n = R - L + 1;
    const auto siftDown = [&](int Root, int End) {
        // Positions relative to L; End is one past the heap.
        for (int child = 2 * Root + 1; child < End; child = 2 * Root + 1) {
            if (child + 1 < End && Less(L + child, L + child + 1))
                ++child;
            if (!Less(L + Root, L + child))
                return;
            Exchange(L + Root, L + child);
            Root = child;
        }
    };
    for (int root = n / 2 - 1; root >= 0; --root)
        siftDown(root, n);
    for (int end = n - 1; end > 0; --end) {
        Exchange(L, L + end);
        siftDown(0, end);
    }
}

namespace SortUtilsDetail {

template <class TLess, class TExchange>
void QuickSortRange(int L, int R, TLess& Less, TExchange& Exchange, int Depth)
{
    while (L < R) {
        if (Depth-- <= 0) {
            HeapSortRange(L, R, Less, Exchange);
            return;
        }
        int I = L;
        int J = R;
        int P = L + (R - L) / 2;
        do {
            while (Less(I, P))
                ++I;
            while (Less(P, J))
                --J;
            if (I <= J) {
                if (I != J)
                    Exchange(I, J);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (J - L < R - I) {
            if (L < J)
                QuickSortRange(L, J, Less, Exchange, Depth);
            L = I;
        } else {
            if (I < R)
                QuickSortRange(I, R, Less, Exchange, Depth);
            R = J;
        }
    }
}

} // namespace SortUtilsDetail

// The quicksort the system's lists share, over positions L..R: Hoare
// partitioning around the middle position, whose element is followed as
// elements move and read again at every comparison. Less(a, b) compares the
// elements at two positions, Exchange(a, b) swaps them. Not stable. The
// smaller side recurses, so the depth stays logarithmic; a range that is
// still being split after twice the levels a balanced split needs (as
// presorted runs do to a middle pivot) is heap-sorted, so no input costs
// more than n log n comparisons.
template <class TLess, class TExchange> void QuickSortRange(int L, int R, TLess Less, TExchange Exchange)
{
    if (L >= R)
        return;
    int levels = 0;
    for (unsigned n = unsigned(R - L + 1); n > 1; n >>= 1)
        ++levels;
    SortUtilsDetail::QuickSortRange(L, R, Less, Exchange, 2 * levels);
}

} // namespace SortUtils
