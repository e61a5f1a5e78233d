#pragma once
// A text field of a row as a form shows it: the tag that names it, its
// caption and place, and the row's getter and setter. Forms keep such tables
// instead of one handler per field.
#include <QByteArray>

template <class Row> struct TRowField
{
    const char* Tag;
    const char* Caption;
    int Line; // the form's row (or its y, as the form says)
    int X;    // 0: right after the field before it
    int Width;
    const QByteArray& (Row::*Get)() const;
    void (Row::*Set)(const QByteArray&);
};
