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
    SortKindInteger = 1,  // "1.000" counts 1000
    SortKindNumber = 2,   // "." as the decimal point
    SortKindDate = 3,
    SortKindTime = 4,
    SortKindText = 5,     // the whole list, ignoring case; L and R are not used
    SortKindDateTime = 6,
};

// Sorts rows L..R ascending by SortKind (quicksort, not stable); each row's
// object travels with its text. An empty list is not touched.
void QuickSortStrings(int L, int R, quint8 SortKind, QList<TSortRow>& List);

// -1 when A < B, 1 when A > B, 0 when equal; -1 when either is not a number.
qint32 CompareDouble(double A, double B);

// The quicksort the system's lists share, over positions L..R: Hoare
// partitioning around the middle position, whose element is followed as
// elements move and read again at every comparison. Less(a, b) compares the
// elements at two positions, Exchange(a, b) swaps them. Not stable. The
// smaller side recurses, so the depth stays logarithmic.
template <class TLess, class TExchange> void QuickSortRange(int L, int R, TLess Less, TExchange Exchange)
{
    while (L < R) {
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
                QuickSortRange(L, J, Less, Exchange);
            L = I;
        } else {
            if (I < R)
                QuickSortRange(I, R, Less, Exchange);
            R = J;
        }
    }
}

} // namespace SortUtils
