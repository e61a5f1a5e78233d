#pragma once
// The search texts of a table's rows as the search compares them (upper-cased,
// Ä, Ö, Ü as AE, OE, UE, see StringsAndCharsUtils::FoldWildcardPattern), kept
// between searches so that typing a letter does not make every row's texts
// anew. Each folded letter takes one byte in one buffer for all rows: about
// the length of a row's texts plus four bytes a row.
#include "client/model/RowTexts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <vector>

class TFoldedSearchTexts
{
public:
    // A search text prepared for the rows: no mask when no row could match.
    class TMask
    {
    public:
        // From a pattern prepared by FoldWildcardPattern.
        explicit TMask(const QString& FoldedPattern);

    private:
        friend class TFoldedSearchTexts;
        QByteArray FPattern;
        // "*text*" without other wildcards: a plain search for the text.
        QByteArray FInner;
        bool FPlain = false;
        // A letter no row's text can hold: only rows kept as they are may match.
        bool FForeign = false;
        bool FQuestionMarkOnly = false;
    };

    // A row's fields, in the order searched. A row with a letter outside the
    // rows' code page is not kept folded: IsKept says so, and its fields must
    // be matched as they are.
    using TFields = std::function<QStringList(int Row)>;

    // Takes a row's fields folded as they come: 8-bit fields straight from
    // their bytes, so that a large table's texts are made without a text
    // object per field. The fields written must be those TFields would give.
    class TFieldWriter
    {
    public:
        // Adds to the field being written: bytes in the rows' code page, or text.
        void AppendAnsi(QByteArrayView Bytes);
        void AppendText(QStringView Text);
        // Ends the field; what comes next is the next field.
        void EndField();
        void AnsiField(QByteArrayView Bytes)
        {
            AppendAnsi(Bytes);
            EndField();
        }
        void TextField(QStringView Text)
        {
            AppendText(Text);
            EndField();
        }
        // For code that appends 8-bit texts to a byte array or to a writer alike.
        TFieldWriter& operator+=(QByteArrayView Bytes)
        {
            AppendAnsi(Bytes);
            return *this;
        }

    private:
        friend class TFoldedSearchTexts;
        explicit TFieldWriter(QByteArray& Out) : FOut(Out), FStart(Out.size()) {}
        TFieldWriter(const TFieldWriter&) = delete;
        TFieldWriter& operator=(const TFieldWriter&) = delete;
        // Room for Bytes more folded bytes in the buffer, emptied into the
        // row's texts first when it has too little.
        char* Room(qsizetype Bytes);
        void Flush();
        // Text folded by Fold(piece, to) a piece at a time.
        template <class TView, class TFold> void AppendFolded(TView Text, TFold Fold);
        // The row kept whole, or marked not kept.
        void Finish();

        QByteArray& FOut;
        qsizetype FStart;
        bool FKept = true;
        // A row's folded letters gather here and go to FOut at once: an
        // append per field would cost more than the folding.
        static constexpr qsizetype BufferSize = 512;
        qsizetype FUsed = 0;
        char FBuffer[BufferSize];
    };
    using TWriteFields = std::function<void(int Row, TFieldWriter& Out)>;

    void Clear() { FRows.Clear(); }
    void Build(int Count, const TFields& Fields);
    void Build(int Count, const TWriteFields& Fields);
    // The rows from Count() up to Rows, as TRowTexts::Extend.
    void Extend(int Rows, const TFields& Fields);
    void Extend(int Rows, const TWriteFields& Fields);
    // After a change of the table, as TRowTexts::Update.
    void Update(std::span<const int> OldOfNew, const TFields& Fields);
    void Update(std::span<const int> OldOfNew, const TWriteFields& Fields);
    void Reserve(int Rows) { FRows.Reserve(Rows); }
    bool HasRoomFor(int Rows) const { return FRows.HasRoomFor(Rows); }
    int Count() const { return FRows.Count(); }
    bool IsKept(int Row) const;
    // What is kept of a row, for comparing two ways of making it.
    QByteArrayView KeptBytes(int Row) const { return FRows.At(Row); }
    // Whether one of the fields of a kept row matches.
    bool Matches(int Row, const TMask& Mask) const;
    // The kept rows that match, as flags by row (one pass over all texts for
    // a plain search).
    std::vector<bool> MatchingRows(const TMask& Mask) const;
    // Bytes held.
    qsizetype MemoryBytes() const { return FRows.MemoryBytes(); }

private:
    bool MatchesFields(const char* Begin, const char* End, const TMask& Mask) const;
    static TWriteFields Written(const TFields& Fields);
    static TRowTexts::TMake Folded(const TWriteFields& Fields);

    TRowTexts FRows;
};
