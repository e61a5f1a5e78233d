// A large row's first news assembled from its parts: whole only with every
// part in its place, anything else refused without a row.
#include "messaging/SendJobStatusUtils.h"
#include "messaging/ICSUtils.h"

#include <gtest/gtest.h>

#include <vector>

using SendJobStatusUtils::PartBytes;
using SendJobStatusUtils::TRowParts;
using TTaken = TRowParts::TTaken;

namespace {

// A record of that many bytes that tells every position apart.
QByteArray Record(qint64 Size)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    for (qint64 i = 0; i < Size; ++i)
        bytes[i] = char(i * 7 + (i >> 11));
    return bytes;
}

struct TPart
{
    QByteArray ID;
    QByteArray Offset;
    QByteArray Total;
    QByteArray Bytes;
};

// The record cut as the service cuts it.
std::vector<TPart> PartsOf(const QByteArray& ID, const QByteArray& Bytes)
{
    std::vector<TPart> parts;
    for (qint64 from = 0; from < Bytes.size(); from += PartBytes)
        parts.push_back(
            {ID, QByteArray::number(from), QByteArray::number(Bytes.size()), Bytes.mid(from, PartBytes)});
    return parts;
}

TTaken Take(TRowParts& Parts, const TPart& Part, QString* Why = nullptr)
{
    QString why;
    const TTaken taken = Parts.Take(Part.ID, Part.Offset, Part.Total, Part.Bytes, why);
    if (Why)
        *Why = why;
    return taken;
}

} // namespace

TEST(RowParts, ARowIsWholeOnlyWithItsLastPartAndExactlyItsRecord)
{
    for (const qint64 size : {qint64(1), PartBytes, 3 * PartBytes + 17}) {
        SCOPED_TRACE(size);
        const QByteArray record = Record(size);
        const std::vector<TPart> parts = PartsOf("JOB-1", record);
        TRowParts assembly;
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            ASSERT_EQ(Take(assembly, parts[i]), TTaken::Incomplete) << "part " << i;
        ASSERT_EQ(Take(assembly, parts.back()), TTaken::Whole);
        EXPECT_TRUE(assembly.TakeRecord() == record);
        EXPECT_TRUE(assembly.ID().isEmpty());
        EXPECT_EQ(assembly.Assembled(), 0);
    }
}

// A newer news of the row begins it anew: the row taken is the newer one.
TEST(RowParts, AFirstPartBeginsTheRowAnew)
{
    const QByteArray older = Record(2 * PartBytes + 5);
    const QByteArray newer = Record(PartBytes + 9).replace(0, 4, "NEU!");
    TRowParts assembly;
    ASSERT_EQ(Take(assembly, PartsOf("JOB-1", older)[0]), TTaken::Incomplete);
    const std::vector<TPart> parts = PartsOf("JOB-1", newer);
    ASSERT_EQ(Take(assembly, parts[0]), TTaken::Incomplete);
    ASSERT_EQ(Take(assembly, parts[1]), TTaken::Whole);
    EXPECT_TRUE(assembly.TakeRecord() == newer);
}

// Each bad part is refused with a reason, and drops the row begun: the
// right next part afterwards is refused too, and no row comes of it.
TEST(RowParts, ABadPartIsRefusedAndDropsTheRowBegun)
{
    const QByteArray record = Record(3 * PartBytes);
    const std::vector<TPart> parts = PartsOf("JOB-1", record);
    const QByteArray total = parts[0].Total;
    const QByteArray tooLarge = QByteArray::number(TSocketRW::LargestFrameBytes + 1);
    const struct
    {
        const char* Name;
        TPart Part;
    } cases[] = {
        {"no identifier", {"", "1048576", total, parts[1].Bytes}},
        {"an offset that is no number", {"JOB-1", "1e6", total, parts[1].Bytes}},
        {"a negative offset", {"JOB-1", "-1048576", total, parts[1].Bytes}},
        {"a size that is no number", {"JOB-1", "1048576", "viel", parts[1].Bytes}},
        {"no size", {"JOB-1", "1048576", "0", parts[1].Bytes}},
        {"a size beyond the largest frame", {"JOB-1", "1048576", tooLarge, parts[1].Bytes}},
        {"another size than the first part's",
         {"JOB-1", "1048576", QByteArray::number(4 * PartBytes), parts[1].Bytes}},
        {"no bytes", {"JOB-1", "1048576", total, {}}},
        {"more bytes than a part holds", {"JOB-1", "1048576", total, parts[1].Bytes + parts[2].Bytes}},
        {"bytes beyond the size", {"JOB-1", QByteArray::number(3 * PartBytes - 1), total, parts[1].Bytes}},
        {"an offset beyond the size", {"JOB-1", "9223372036854775807", total, parts[1].Bytes}},
        {"a gap", {"JOB-1", parts[2].Offset, total, parts[2].Bytes}},
        {"a part again", {"JOB-1", "0", total, parts[0].Bytes.left(10)}},
        {"another row's part", {"JOB-2", parts[1].Offset, total, parts[1].Bytes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRowParts assembly;
        ASSERT_EQ(Take(assembly, parts[0]), TTaken::Incomplete);
        QString why;
        const TTaken taken = Take(assembly, c.Part, &why);
        if (c.Part.Offset == "0" && c.Part.ID == "JOB-1") {
            // A first part is always a new beginning; what follows it then does not fit.
            ASSERT_EQ(taken, TTaken::Incomplete);
            ASSERT_EQ(Take(assembly, parts[1], &why), TTaken::Refused);
        } else {
            ASSERT_EQ(taken, TTaken::Refused);
        }
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(assembly.ID().isEmpty());
        EXPECT_EQ(Take(assembly, parts[1]), TTaken::Refused) << "nothing left to go on with";
        EXPECT_EQ(Take(assembly, parts[2]), TTaken::Refused);
        EXPECT_TRUE(assembly.TakeRecord().isEmpty());
    }
}

// A lost link or a newer news of the row drops what was assembled; a newer
// news of another row leaves it.
TEST(RowParts, DroppingLeavesNothingToGoOnWith)
{
    const std::vector<TPart> parts = PartsOf("JOB-1", Record(2 * PartBytes));
    TRowParts assembly;
    ASSERT_EQ(Take(assembly, parts[0]), TTaken::Incomplete);
    assembly.Drop("JOB-2");
    EXPECT_EQ(assembly.ID(), QByteArray("JOB-1"));
    assembly.Drop("JOB-1");
    EXPECT_EQ(Take(assembly, parts[1]), TTaken::Refused);

    ASSERT_EQ(Take(assembly, parts[0]), TTaken::Incomplete);
    assembly.DropAll();
    EXPECT_EQ(Take(assembly, parts[1]), TTaken::Refused);
    EXPECT_EQ(assembly.Assembled(), 0);
}
