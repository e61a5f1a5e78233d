#include "client/model/FoldedSearchTexts.h"

#include "core/StringsAndCharsUtils.h"
#include "platform/CodePage.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// Ends each field; never a folded letter.
constexpr char FieldEnd = 0;
// A row's whole text when it is not kept folded.
constexpr char NotKept = 1;
constexpr int FirstLetter = 2;
// The highest letter of the rows' code page.
constexpr char16_t HighestChar = 0x2122;

// Every letter of the code page folded, and each folded letter numbered with
// one byte. Folding works letter by letter (upper-casing takes no context), so
// a text folds to the folded letters of its letters.
class TFoldTable
{
public:
    TFoldTable()
    {
        FOfChar.fill(0);
        FOfByte.fill(0);
        int next = FirstLetter;
        for (int b = 0; b < 256; ++b) {
            const QString c = CodePage::AnsiToUnicode(QByteArray(1, char(b)));
            if (c.size() != 1 || c[0].unicode() > HighestChar || !CodePage::IsAnsiChar(c[0]))
                continue;
            const QString folded = StringsAndCharsUtils::FoldWildcardPattern(c);
            if (folded.isEmpty() || folded.size() > 2)
                continue;
            std::uint16_t entry = 0;
            for (qsizetype k = 0; k < folded.size(); ++k) {
                auto found = FLetters.constFind(folded[k].unicode());
                if (found == FLetters.cend()) {
                    if (next > 255)
                        return; // cannot happen with a single-byte code page
                    found = FLetters.insert(folded[k].unicode(), char(next++));
                }
                entry |= std::uint16_t(quint8(*found)) << (8 * k);
            }
            FOfChar[c[0].unicode()] = entry;
        }
        // A byte folds as the letter it stands for.
        for (int b = 0; b < 256; ++b) {
            const char16_t u = CodePage::AnsiToChar(static_cast<unsigned char>(b)).unicode();
            FOfByte[size_t(b)] = u <= HighestChar ? FOfChar[u] : 0;
        }
    }

    // Writes the folded letters of Text (at most two a letter) to To; the
    // end of what was written, nullptr when a letter has none.
    char* Fold(QStringView Text, char* To) const
    {
        for (const QChar c : Text) {
            const char16_t u = c.unicode();
            const std::uint16_t entry = u <= HighestChar ? FOfChar[u] : 0;
            if (entry == 0)
                return nullptr;
            *To++ = char(entry & 0xFF);
            if (entry > 0xFF)
                *To++ = char(entry >> 8);
        }
        return To;
    }

    // As Fold, for bytes of the code page: one table look-up a byte.
    char* FoldAnsi(QByteArrayView Bytes, char* To) const
    {
        for (const char b : Bytes) {
            const std::uint16_t entry = FOfByte[static_cast<unsigned char>(b)];
            if (entry == 0)
                return nullptr;
            *To++ = char(entry & 0xFF);
            if (entry > 0xFF)
                *To++ = char(entry >> 8);
        }
        return To;
    }

    // The byte of a folded letter, 0 when no code page letter folds to it.
    char LetterOf(char16_t Folded) const { return FLetters.value(Folded, FieldEnd); }

private:
    // One or two letter bytes (low byte first), 0 for a letter outside the code page.
    std::array<std::uint16_t, HighestChar + 1> FOfChar;
    std::array<std::uint16_t, 256> FOfByte;
    QHash<char16_t, char> FLetters;
};

const TFoldTable& FoldTable()
{
    static const TFoldTable table;
    return table;
}

} // namespace

TFoldedSearchTexts::TMask::TMask(const QString& FoldedPattern)
{
    const TFoldTable& table = FoldTable();
    FPattern.reserve(FoldedPattern.size());
    for (const QChar c : FoldedPattern) {
        const char letter = table.LetterOf(c.unicode());
        if (letter == FieldEnd) {
            FForeign = true;
            return;
        }
        FPattern.append(letter);
    }
    // As MatchesFoldedWildcard decides it.
    FQuestionMarkOnly = FoldedPattern == QStringLiteral("?");
    if (FoldedPattern.size() >= 2 && FoldedPattern.front() == u'*' && FoldedPattern.back() == u'*') {
        const QStringView inner = QStringView(FoldedPattern).mid(1).chopped(1);
        FPlain = !inner.contains(u'*') && !inner.contains(u'?');
        if (FPlain)
            FInner = FPattern.mid(1, FPattern.size() - 2);
    }
}

char* TFoldedSearchTexts::TFieldWriter::Room(qsizetype Bytes)
{
    if (FUsed + Bytes > BufferSize)
        Flush();
    return FBuffer + FUsed;
}

void TFoldedSearchTexts::TFieldWriter::Flush()
{
    FOut.append(FBuffer, FUsed);
    FUsed = 0;
}

template <class TView, class TFold>
void TFoldedSearchTexts::TFieldWriter::AppendFolded(TView Text, TFold Fold)
{
    // In pieces that fit the buffer folded (a letter folds to two at most).
    constexpr qsizetype Piece = BufferSize / 2;
    for (qsizetype begin = 0; FKept && begin < Text.size(); begin += Piece) {
        const TView piece = Text.sliced(begin, std::min(Piece, Text.size() - begin));
        const char* end = Fold(piece, Room(2 * piece.size()));
        FKept = end != nullptr;
        if (FKept)
            FUsed = end - FBuffer;
    }
}

void TFoldedSearchTexts::TFieldWriter::AppendAnsi(QByteArrayView Bytes)
{
    AppendFolded(Bytes, [](QByteArrayView Piece, char* To) { return FoldTable().FoldAnsi(Piece, To); });
}

void TFoldedSearchTexts::TFieldWriter::AppendText(QStringView Text)
{
    AppendFolded(Text, [](QStringView Piece, char* To) { return FoldTable().Fold(Piece, To); });
}

void TFoldedSearchTexts::TFieldWriter::EndField()
{
    if (!FKept)
        return;
    *Room(1) = FieldEnd;
    ++FUsed;
}

void TFoldedSearchTexts::TFieldWriter::Finish()
{
    if (FKept) {
        Flush();
        return;
    }
    FOut.truncate(FStart);
    FOut.append(NotKept);
}

TFoldedSearchTexts::TWriteFields TFoldedSearchTexts::Written(const TFields& Fields)
{
    return [&Fields](int Row, TFieldWriter& Out) {
        for (const QString& field : Fields(Row))
            Out.TextField(field);
    };
}

TRowTexts::TMake TFoldedSearchTexts::Folded(const TWriteFields& Fields)
{
    return [&Fields](int Row, QByteArray& Out) {
        TFieldWriter writer(Out);
        Fields(Row, writer);
        writer.Finish();
    };
}

void TFoldedSearchTexts::Build(int Count, const TFields& Fields)
{
    Build(Count, Written(Fields));
}

void TFoldedSearchTexts::Build(int Count, const TWriteFields& Fields)
{
    FRows.Build(Count, Folded(Fields));
}

void TFoldedSearchTexts::Extend(int Rows, const TFields& Fields)
{
    Extend(Rows, Written(Fields));
}

void TFoldedSearchTexts::Extend(int Rows, const TWriteFields& Fields)
{
    FRows.Extend(Rows, Folded(Fields));
}

void TFoldedSearchTexts::Update(std::span<const int> OldOfNew, const TFields& Fields)
{
    Update(OldOfNew, Written(Fields));
}

void TFoldedSearchTexts::Update(std::span<const int> OldOfNew, const TWriteFields& Fields)
{
    FRows.Update(OldOfNew, Folded(Fields));
}

bool TFoldedSearchTexts::IsKept(int Row) const
{
    const QByteArrayView texts = FRows.At(Row);
    return !(texts.size() == 1 && texts.front() == NotKept);
}

bool TFoldedSearchTexts::MatchesFields(const char* Begin, const char* End, const TMask& Mask) const
{
    if (Mask.FForeign)
        return false;
    // An empty pattern matches every field.
    if (Mask.FPattern.isEmpty())
        return Begin < End;
    const char star = FoldTable().LetterOf(u'*');
    const char any = FoldTable().LetterOf(u'?');
    for (const char* field = Begin; field < End;) {
        const char* fieldEnd = std::find(field, End, FieldEnd);
        const QByteArrayView text(field, fieldEnd - field);
        if (Mask.FQuestionMarkOnly ? text.contains(any)
            : Mask.FPlain          ? text.contains(Mask.FInner)
                                   : StringsAndCharsUtils::WildcardMatchUnits(text.data(), text.size(),
                                                                              Mask.FPattern.constData(),
                                                                              Mask.FPattern.size(), star, any))
            return true;
        field = fieldEnd + 1;
    }
    return false;
}

bool TFoldedSearchTexts::Matches(int Row, const TMask& Mask) const
{
    const QByteArrayView texts = FRows.At(Row);
    return IsKept(Row) && MatchesFields(texts.data(), texts.data() + texts.size(), Mask);
}

std::vector<bool> TFoldedSearchTexts::MatchingRows(const TMask& Mask) const
{
    std::vector<bool> matching(size_t(Count()), false);
    if (Mask.FForeign)
        return matching;
    if (!Mask.FPlain || Mask.FInner.isEmpty()) {
        for (int row = 0; row < Count(); ++row)
            matching[size_t(row)] = Matches(row, Mask);
        return matching;
    }
    // The text holds no field end, so a hit lies inside one field of one row.
    const std::boyer_moore_horspool_searcher searcher(Mask.FInner.cbegin(), Mask.FInner.cend());
    const std::vector<std::uint32_t>& offsets = FRows.Offsets();
    const char* const begin = FRows.Bytes().constData();
    const char* const end = begin + offsets.back();
    size_t row = 0;
    for (const char* at = begin; at < end;) {
        const char* hit = std::search(at, end, searcher);
        if (hit == end)
            break;
        const auto offset = std::uint32_t(hit - begin);
        while (offsets[row + 1] <= offset)
            ++row;
        matching[row] = true;
        // The next row's text.
        at = begin + offsets[row + 1];
    }
    return matching;
}
