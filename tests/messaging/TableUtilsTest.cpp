#include "messaging/TableUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace RecordTestSupport;

namespace {

// The answer of the plain look-up, which the hinted one must always give.
int PlainIndexOfID(const TPatienten& Table, QByteArrayView ID)
{
    return static_cast<const TIDCollection&>(Table).IndexOfID(ID);
}

QByteArray MixedCase(QByteArray ID, QRandomGenerator& Random)
{
    for (char& c : ID)
        if (c >= 'A' && c <= 'F' && Random.bounded(2))
            c = char(c + 32);
    return ID;
}

} // namespace

// Whatever happens to a large table (rows added, deleted, moved, renamed,
// reloaded, merged), the hinted identifier look-up answers as the plain one.
TEST(TableUtils, HintedLookupAlwaysAnswersAsThePlainOne)
{
    QRandomGenerator random(20240501);
    TPatienten table;
    for (int i = 0; i < 120; ++i)
        table.Add()->SetAISID(QByteArray::number(random.bounded(1000)));
    int lookups = 0;
    for (int step = 0; step < 2000; ++step) {
        const int op = random.bounded(100);
        const int n = table.Count();
        if (op < 60 && n > 0) {
            // Look up an existing row in any letter case, or an unknown key.
            const QByteArray id = random.bounded(10) == 0
                                      ? QByteArray("00FF00FF")
                                      : MixedCase(table.GetItem(random.bounded(n))->ID(), random);
            ASSERT_EQ(table.IndexOfID(id), PlainIndexOfID(table, id)) << "step " << step;
            if (n >= 64)
                ++lookups;
        } else if (op < 67 && n > 0) {
            table.Delete(random.bounded(n));
        } else if (op < 77) {
            table.Add();
        } else if (op < 84 && n > 0) {
            table.GetItem(random.bounded(n))->SetID(QByteArray::number(random.generate64(), 16).toUpper());
        } else if (op < 85 && random.bounded(4) == 0) {
            table.Sort("AISID"); // rows move
        } else if (op < 92) {
            TPatient pushed(nullptr);
            if (n > 0 && random.bounded(2))
                pushed.SetID(table.GetItem(random.bounded(n))->ID().toLower());
            bool added = false;
            ASSERT_TRUE(table.MergeBytes(pushed.SaveToString(), added));
        } else if (op < 94 && random.bounded(8) == 0) {
            // Reloaded: every row object is new.
            ASSERT_TRUE(table.LoadFromString(table.SaveToString()));
        }
        if (step == 1000) {
            // All rows replaced by new ones.
            table.Clear();
            for (int i = 0; i < 120; ++i)
                table.Add();
        }
    }
    EXPECT_GT(lookups, 900); // most of them on a table large enough for hints
    EXPECT_EQ(table.IndexOfID(""), -1);
}
