#include "messaging/LaborauftragUtils.h"
#include "platform/Clock.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace RecordTestSupport;
using TestSupport::DateTime;

TEST(Laborauftrag, NewFormDefaults)
{
    TScopedFixedClock clock(DateTime(2024, 4, 2, 10, 15));
    TLaborauftrag form;
    EXPECT_EQ(form.FormularTyp(), "10A");
    EXPECT_EQ(form.Created(), DateTime(2024, 4, 2, 10, 15));
    EXPECT_FALSE(form.Changed);
    int booleans = 0;
    for (const TFieldInfo* field : TLaborauftrag::StaticClassInfo().PersistedFields())
        if (field->Kind == tkEnumeration) {
            ++booleans;
            EXPECT_EQ(field->Accessor().GetOrd(form), 0) << field->Name.constData();
        }
    EXPECT_EQ(booleans, 61); // four kinds of treatment, the urgency flag and 56 tests
}

TEST(Laborauftrag, TickingATestMarksTheFormOnce)
{
    TLaborauftrag form;
    TChangeCounter changes(form);
    form.SetGroßesBlutbild(true);
    EXPECT_TRUE(form.Changed);
    EXPECT_EQ(changes.Count, 1);
    form.Changed = false;
    form.SetGroßesBlutbild(true);
    form.SetAbnahmeZeit(0);
    EXPECT_FALSE(form.Changed);
    EXPECT_EQ(changes.Count, 1);
}

// A record written before FormularTyp existed (its end position comes
// earlier) reads with the form type left at its default.
TEST(Laborauftrag, ShorterRecordKeepsTheLaterDefaults)
{
    TLaborauftrag written;
    written.SetNachname(Ansi("Käfer"));
    written.SetSonstiges(true);
    written.SetFormularTyp("OLD");
    QByteArray bytes = written.SaveToString();
    // Drop FormularTyp ("OLD" with its 4-byte count) and move the end position.
    bytes.chop(7);
    const qint32 end = qint32(bytes.size());
    bytes.replace(0, 4, QByteArray(reinterpret_cast<const char*>(&end), 4));

    TLaborauftrag read;
    ASSERT_TRUE(read.LoadFromString(bytes));
    EXPECT_EQ(read.Nachname(), Ansi("Käfer"));
    EXPECT_TRUE(read.Sonstiges());
    EXPECT_EQ(read.FormularTyp(), "10A");
}
