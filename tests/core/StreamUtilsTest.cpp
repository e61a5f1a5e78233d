/*
 * Pins down the byte layout of the stream helpers, their behaviour on short or damaged input, and
 * the ordering of the sort helpers. The stream tests write into or read from an in-memory QBuffer
 * and then compare bytes, values or the position left behind. Fixed-width access reports failure
 * by exception, string access by a false result, and both styles are checked. The sort tests build
 * rows whose Object pointers record where a row started. Text order and, in one test, those
 * pointers are then compared with the expectation.
 */
#include "core/SortUtils.h"
#include "core/StreamUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <vector>
#include <functional>
#include <limits>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

// A memory stream over the given bytes, positioned at 0.
struct MemoryStream
{
    // Held by value, so a QIODevice reference handed to a helper is good only while this struct
    // lives.
    QBuffer buffer;
    explicit MemoryStream(const QByteArray& bytes = {})
    {
        // The false leaves out the marker bytes that StringToMemoryStream can append, so the
        // buffer holds exactly the given bytes.
        StreamUtils::StringToMemoryStream(bytes, buffer, false);
    }
    // Returns the whole content whatever the current position, so it can be called straight after
    // a write without seeking.
    QByteArray Bytes() const { return buffer.data(); }
};

} // namespace

TEST(StreamUtils, WritesGoldenBytes)
{
    struct Case {
        const char* name;
        // A std::function lets one table drive writers with different parameter types; each lambda
        // closes over nothing and gets its stream from the loop.
        std::function<void(QIODevice&)> write;
        const char* hex;
    };
    // Numbers are little-endian: 19 is 0x13 and gives 13 00 00 00, and 1099511627776 is 2^40,
    // which sets only the sixth byte. Strings carry a 32-bit count first. It counts bytes for ANSI
    // text but UTF-16 units for Unicode text, so "Ж€😀" has a count of 4, the emoji taking two
    // units.
    const Case cases[] = {
        {"byte", [](QIODevice& s) { StreamUtils::WriteByte(s, 0xAB); }, "ab"},
        {"integer", [](QIODevice& s) { StreamUtils::WriteInteger(s, 19); }, "13 00 00 00"},
        {"negative integer", [](QIODevice& s) { StreamUtils::WriteInteger(s, -2); }, "fe ff ff ff"},
        {"int64", [](QIODevice& s) { StreamUtils::WriteInt64(s, 1099511627776LL); }, "00 00 00 00 00 01 00 00"},
        {"double", [](QIODevice& s) { StreamUtils::WriteDouble(s, 1.5); }, "00 00 00 00 00 00 f8 3f"},
        {"date double", [](QIODevice& s) { StreamUtils::WriteDouble(s, 45658.75); }, "00 00 00 00 58 4b e6 40"},
        {"ansi abc", [](QIODevice& s) { StreamUtils::WriteAnsiString(s, "abc"); }, "03 00 00 00 61 62 63"},
        {"ansi empty", [](QIODevice& s) { StreamUtils::WriteAnsiString(s, {}); }, "00 00 00 00"},
        {"ansi cp1252 bytes", [](QIODevice& s) { StreamUtils::WriteAnsiString(s, "\xC4\x80"); }, "02 00 00 00 c4 80"},
        {"unicode abc", [](QIODevice& s) { StreamUtils::WriteUnicodeString(s, QStringLiteral("abc")); },
         "03 00 00 00 61 00 62 00 63 00"},
        {"unicode beyond latin", [](QIODevice& s) { StreamUtils::WriteUnicodeString(s, QString::fromUtf8("Ж€😀")); },
         "04 00 00 00 16 04 ac 20 3d d8 00 de"},
        {"zeros", [](QIODevice& s) { StreamUtils::WriteZeros(s, 3); }, "00 00 00"},
    };
    for (const Case& c : cases) {
        // A fresh stream for each case keeps bytes of one writer from showing up in the comparison
        // of the next.
        MemoryStream stream;
        c.write(stream.buffer);
        EXPECT_EQ(ToHex(stream.Bytes()), ToHex(Hex(c.hex))) << c.name;
    }
}

TEST(StreamUtils, ReadsBackWhatItWrote)
{
    MemoryStream stream;
    StreamUtils::WriteByte(stream.buffer, 7);
    // The smallest 32-bit value and the negative 64-bit one below show that the sign survives the
    // trip.
    StreamUtils::WriteInteger(stream.buffer, std::numeric_limits<qint32>::min());
    StreamUtils::WriteInt64(stream.buffer, -5);
    StreamUtils::WriteDouble(stream.buffer, -0.0);
    // The literal is split because a hex escape takes every hex digit that follows; written in one
    // piece, the "e" would become part of the escape.
    StreamUtils::WriteAnsiString(stream.buffer, "Stra\xDF" "e");
    StreamUtils::WriteUnicodeString(stream.buffer, QString::fromUtf8("Müller Ж"));
    // Writing leaves the position behind the last byte, so reading has to start with a seek. The
    // values carry no type tags, hence the reads below must follow the order of the writes.
    stream.buffer.seek(0);

    EXPECT_EQ(StreamUtils::ReadByte(stream.buffer), 7);
    EXPECT_EQ(StreamUtils::ReadInteger(stream.buffer), std::numeric_limits<qint32>::min());
    EXPECT_EQ(StreamUtils::ReadInt64(stream.buffer), -5);
    const double d = StreamUtils::ReadDouble(stream.buffer);
    // -0.0 == 0.0 holds in floating point, so only signbit can tell that the sign bit came back.
    EXPECT_TRUE(d == 0.0 && std::signbit(d));
    QByteArray ansi;
    EXPECT_TRUE(StreamUtils::ReadAnsiString(stream.buffer, ansi));
    EXPECT_EQ(ansi, QByteArray("Stra\xDF" "e"));
    QString text;
    EXPECT_TRUE(StreamUtils::ReadUnicodeString(stream.buffer, text));
    EXPECT_EQ(text, QString::fromUtf8("Müller Ж"));
    // Reaching the end exactly shows that no reader took fewer bytes than its writer produced.
    EXPECT_TRUE(stream.buffer.atEnd());
}

TEST(StreamUtils, FixedWidthReadAtEndRaisesReadErrorWithPosition)
{
    MemoryStream stream(QByteArray(10, 'x'));
    stream.buffer.seek(10);
    try {
        StreamUtils::ReadInteger(stream.buffer);
        FAIL() << "no read error";
    } catch (const StreamUtils::EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream-Lesefehler an Position 10");
    }
    // A value cut short by the end of the stream is a failed read too.
    stream.buffer.seek(7);
    // From position 7 only 3 of the 10 bytes remain while an Int64 needs 8.
    EXPECT_THROW(StreamUtils::ReadInt64(stream.buffer), StreamUtils::EStreamError);
    stream.buffer.seek(8);
    // Two bytes remain from position 8, so skipping 3 fails instead of stopping quietly at the
    // end.
    EXPECT_THROW(StreamUtils::SkipBytes(stream.buffer, 3), StreamUtils::EStreamError);
    EXPECT_THROW(StreamUtils::CheckRead(stream.buffer, 0), StreamUtils::EStreamError);
    EXPECT_TRUE(StreamUtils::CheckRead(stream.buffer, 1));
}

TEST(StreamUtils, StringReadsNeverTrustTheCount)
{
    struct Case {
        const char* name;
        const char* hex;
        bool unicode;
        // A failed string read does not rewind. The position tells how far it got: 4 means the
        // count was consumed and the payload left alone, 2 means the count itself was incomplete.
        qint64 positionAfter;  // where the stream stands afterwards
    };
    // The count is checked against the bytes that remain. In the odd case 2 units need 4 bytes but
    // 3 are left. The huge Unicode count is 0x40000000 units; doubled to bytes it no longer fits a
    // signed 32-bit integer, so the size check must hold there too.
    const Case cases[] = {
        {"at end of stream", "", false, 0},
        {"count cut short", "03 00", false, 2},
        {"more bytes than left", "05 00 00 00 61 62", false, 4},
        {"huge count", "ff ff ff 7f 61", false, 4},
        {"negative count", "fe ff ff ff 61 62", false, 4},
        {"unicode odd byte short", "02 00 00 00 61 00 62", true, 4},
        {"unicode huge count", "00 00 00 40 61 00", true, 4},
        {"unicode negative count", "ff ff ff ff", true, 4},
    };
    for (const Case& c : cases) {
        MemoryStream stream(Hex(c.hex));
        if (c.unicode) {
            // Starting from "old" proves that a failed read replaces the caller's value with the
            // error text rather than leaving it untouched.
            QString value = QStringLiteral("old");
            EXPECT_FALSE(StreamUtils::ReadUnicodeString(stream.buffer, value)) << c.name;
            EXPECT_EQ(value, QStringLiteral("StreamReadError")) << c.name;
        } else {
            QByteArray value = "old";
            EXPECT_FALSE(StreamUtils::ReadAnsiString(stream.buffer, value)) << c.name;
            EXPECT_EQ(value, QByteArray("StreamReadError")) << c.name;
        }
        EXPECT_EQ(stream.buffer.pos(), c.positionAfter) << c.name;
    }

    // The empty string is a count of 0 and nothing behind it.
    MemoryStream empty(Hex("00 00 00 00 00 00 00 00"));
    // Eight zero bytes are two counts of 0, one for each reader. Both must succeed and clear the
    // old value, which sets an empty string apart from a failed read.
    QByteArray ansi = "old";
    QString text = QStringLiteral("old");
    EXPECT_TRUE(StreamUtils::ReadAnsiString(empty.buffer, ansi));
    EXPECT_TRUE(StreamUtils::ReadUnicodeString(empty.buffer, text));
    EXPECT_TRUE(ansi.isEmpty());
    EXPECT_TRUE(text.isEmpty());
}

TEST(StreamUtils, MemoryStreamAndStringWithMarker)
{
    QBuffer buffer;
    // Longer than what follows on purpose: if the second call did not discard the old content, its
    // tail would show behind the marker.
    StreamUtils::StringToMemoryStream("old content here", buffer, false);
    StreamUtils::StringToMemoryStream("abc", buffer, true);
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(ToHex(buffer.data()), ToHex(Hex("61 62 63 43 72 79 70 74 65 64")));
    // Reads everything and leaves the buffer at its end. The argument is a pointer, and null gives
    // an empty result.
    const QByteArray back = StreamUtils::MemoryStreamToString(&buffer);
    EXPECT_EQ(back, Hex("61 62 63 43 72 79 70 74 65 64"));
    EXPECT_TRUE(buffer.atEnd());
    EXPECT_TRUE(StreamUtils::MemoryStreamToString(nullptr).isEmpty());
}

TEST(StreamUtils, WritesToAClosedStreamFail)
{
    // The buffer is not opened, so each write fails: the string writers return false, the
    // fixed-width one throws.
    QBuffer closed;
    EXPECT_FALSE(StreamUtils::WriteAnsiString(closed, "abc"));
    EXPECT_FALSE(StreamUtils::WriteUnicodeString(closed, QStringLiteral("abc")));
    EXPECT_THROW(StreamUtils::WriteInteger(closed, 1), StreamUtils::EStreamError);
}

TEST(SortUtils, CompareDouble)
{
    const double nan = std::nan("");
    struct Case { double a, b; qint32 expected; };
    // A pair with NaN gives -1 in either order, so swapping the arguments does not flip the sign
    // there as it does for 1.5 and 2.5.
    const Case cases[] = {{1.5, 2.5, -1}, {2.5, 1.5, 1}, {2.5, 2.5, 0}, {nan, 1.0, -1}, {1.0, nan, -1}, {nan, nan, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(SortUtils::CompareDouble(c.a, c.b), c.expected) << c.a << " " << c.b;
}

namespace {

QStringList Texts(const QList<SortUtils::TSortRow>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.Text;
    return out;
}

// The array needs at least as many elements as there are texts and must outlive the rows. Row i
// points to objects[i], so the pointer tells the starting index after sorting.
QList<SortUtils::TSortRow> Rows(const QStringList& texts, int* objects)
{
    QList<SortUtils::TSortRow> rows;
    for (int i = 0; i < texts.size(); ++i)
        rows.append({texts[i], &objects[i]});
    return rows;
}

} // namespace

// The shared quicksort on orders that ordinary tables have: however the keys
// come, it sorts them with n log n comparisons (presorted runs once took
// n squared with the middle element as the pivot).
TEST(SortUtils, QuickSortRangeComparesNLogNTimesOnAnyOrder)
{
    // Being constexpr, N can be used in the lambdas below without a capture.
    constexpr int N = 30000;
    using TMake = std::function<int(int)>;
    // Each function maps an index to its key. The two sorted runs are the even numbers 0 to 29998
    // followed by the odd ones 1 to 29999; "few values" cycles through 0, 2 and 1. The unsigned
    // factor in "scattered" makes the product wrap, which is well defined, instead of overflowing
    // a signed int.
    const std::pair<const char*, TMake> orders[] = {
        {"sorted", [](int i) { return i; }},
        {"reversed", [](int i) { return N - i; }},
        {"two sorted runs", [](int i) { return i < N / 2 ? 2 * i : 2 * (i - N / 2) + 1; }},
        {"two runs, dates repeating", [](int i) { return (i % (N / 2)) % 20000; }},
        {"rising then falling", [](int i) { return i < N / 2 ? i : N - i; }},
        {"falling then rising", [](int i) { return i < N / 2 ? N / 2 - i : i; }},
        {"all equal", [](int) { return 7; }},
        {"few values", [](int i) { return (i * 7919) % 3; }},
        {"scattered", [](int i) { return int((i * 2654435761u) % 100000u); }},
        {"sawtooth", [](int i) { return i % 100; }},
    };
    // log2 of 30000 is just under 15, so the limit is 2,700,000 comparisons, far below the 900
    // million of n squared.
    const long long bound = 6LL * N * 15; // 6 n log2 n
    for (const auto& [name, make] : orders) {
        std::vector<int> keys(N);
        for (int i = 0; i < N; ++i)
            keys[size_t(i)] = make(i);
        long long comparisons = 0;
        // The sort sees only indices, both ends included, and reaches the data through the two
        // callbacks. That lets the test count comparisons on a plain vector.
        SortUtils::QuickSortRange(
            0, N - 1,
            [&](int A, int B) {
                ++comparisons;
                return keys[size_t(A)] < keys[size_t(B)];
            },
            [&](int A, int B) { std::swap(keys[size_t(A)], keys[size_t(B)]); });
        // Checked together with the count, since a sort that stopped early would stay under the
        // bound as well.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << name;
        EXPECT_LE(comparisons, bound) << name;
    }
}

TEST(SortUtils, QuickSortIntegersCarriesObjects)
{
    int objects[3] = {};
    auto rows = Rows({"10", "9", "1.000"}, objects);
    SortUtils::QuickSortStrings(0, 2, SortUtils::SortKindInteger, rows);
    // "1.000" comes last because the dot groups thousands here; read as 1 it would come first.
    EXPECT_EQ(Texts(rows), QStringList({"9", "10", "1.000"}));
    EXPECT_EQ(rows[0].Object, &objects[1]);
    EXPECT_EQ(rows[1].Object, &objects[0]);
    EXPECT_EQ(rows[2].Object, &objects[2]);

    // Unreadable text counts 0; only rows L..R move.
    int more[6] = {};
    // Rows 1 to 4 hold 5, 0, 3 and -1 and become -1, 0, 3, 5. "z" and "a" lie outside the range
    // and keep their places.
    rows = Rows({"z", "5", "x", "3", "-1", "a"}, more);
    SortUtils::QuickSortStrings(1, 4, SortUtils::SortKindInteger, rows);
    EXPECT_EQ(Texts(rows), QStringList({"z", "-1", "x", "3", "5", "a"}));

    QList<SortUtils::TSortRow> empty;
    // The range 0 to 5 exceeds the empty list, and the call must return without touching a row.
    SortUtils::QuickSortStrings(0, 5, SortUtils::SortKindInteger, empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(SortUtils, QuickSortNumbersAndText)
{
    int objects[4] = {};
    // Unlike the integer kind, the dot is a decimal point: 2.5 sorts below 10. The leading blank
    // of " -1" does not hinder reading and stays in the text.
    auto rows = Rows({"2.5", " -1", "10", "0.25"}, objects);
    SortUtils::QuickSortStrings(0, 3, SortUtils::SortKindNumber, rows);
    EXPECT_EQ(Texts(rows), QStringList({" -1", "0.25", "2.5", "10"}));

    rows = Rows({"beta", "Alpha", "gamma", "alpha2"}, objects);
    SortUtils::QuickSortStrings(3, 3, SortUtils::SortKindText, rows);  // L and R do not matter
    EXPECT_EQ(Texts(rows), QStringList({"Alpha", "alpha2", "beta", "gamma"}));
}

TEST(SortUtils, QuickSortDatesAndTimesWithUnreadableFirst)
{
    int objects[4] = {};
    // Day comes first, so 2 January precedes 1 February, although a plain text comparison would
    // put "01.02.2024" ahead.
    auto rows = Rows({"02.01.2024", "kein Datum", "31.12.2023", "01.02.2024"}, objects);
    SortUtils::QuickSortStrings(0, 3, SortUtils::SortKindDate, rows);
    EXPECT_EQ(Texts(rows), QStringList({"kein Datum", "31.12.2023", "02.01.2024", "01.02.2024"}));

    // Times with and without seconds may be mixed in one column.
    rows = Rows({"12:30", "08:05:10", "x", "23:59"}, objects);
    SortUtils::QuickSortStrings(0, 3, SortUtils::SortKindTime, rows);
    EXPECT_EQ(Texts(rows), QStringList({"x", "08:05:10", "12:30", "23:59"}));

    rows = Rows({"01.01.2024 12:00", "01.01.2024 08:00", "31.12.2023 23:00", "?"}, objects);
    SortUtils::QuickSortStrings(0, 3, SortUtils::SortKindDateTime, rows);
    EXPECT_EQ(Texts(rows), QStringList({"?", "31.12.2023 23:00", "01.01.2024 08:00", "01.01.2024 12:00"}));
}
