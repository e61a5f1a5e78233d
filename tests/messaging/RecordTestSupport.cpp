/*
 * Walks the persisted-field lists of streamable objects, so that tests can describe, fill and
 * compare them without naming a field. FillAllFields and ExpectSameFields read and write through
 * the field accessors and recurse through tkClass fields, row by row for a collection and directly
 * for a single nested object. FieldSignature describes what a class adds to its base.
 * RunLookupCases passes UTF-8 literals through Ansi, so that results are compared in the system
 * code page.
 */
#include "tests/messaging/RecordTestSupport.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QStringList>

namespace RecordTestSupport {

namespace {

char KindLetter(const TFieldInfo& Field)
{
    switch (Field.Kind) {
    case tkInteger:
        return 'I';
    case tkEnumeration:
        // A yes/no field is an enumeration too; only the address of its type descriptor tells it
        // from the others.
        return Field.Enum == &BooleanEnumInfo() ? 'B' : 'E';
    case tkFloat:
        return 'F';
    case tkInt64:
        return 'L';
    case tkUString:
        return 'U';
    case tkClass:
        return 'O';
    default:
        return IsAnsiTextKind(Field.Kind) ? 'A' : '?';
    }
}

QString FilledText(const TFieldInfo& Field, int Seed)
{
    return QStringLiteral("Müller-Lüdenscheidt € ß %1 %2").arg(QString::fromUtf8(Field.Name)).arg(Seed);
}

} // namespace

QByteArray FieldSignature(const TClassInfo& Class, const TClassInfo& Base)
{
    const auto& fields = Class.PersistedFields();
    QList<QByteArray> parts;
    // Relies on the class listing its base's fields first: with 5 in the base and 8 in the class,
    // indexes 5 to 7 are described.
    for (size_t i = Base.PersistedFields().size(); i < fields.size(); ++i)
        if (fields[i]->Kind != tkMethod) // events are declared, never written
            parts << fields[i]->Name + ':' + KindLetter(*fields[i]);
    return parts.join(' ');
}

void FillAllFields(TPersistent& Object, int Seed)
{
    // Counts every field, those without a value to set included, so that two fields of one kind in
    // the same object get different numbers.
    int n = 0;
    for (const TFieldInfo* field : Object.ClassInfo().PersistedFields()) {
        const TFieldAccessor& access = field->Accessor();
        SCOPED_TRACE(field->Name.constData());
        ++n;
        switch (field->Kind) {
        case tkInteger:
        case tkEnumeration:
        case tkInt64: {
            // For the third field and Seed 1 an integer gets -100052, a 64-bit integer 5368709124,
            // which no 32-bit store could hold, and an enumeration its last value.
            const qint64 value = field->Kind == tkInteger       ? -100000 - 17 * n - Seed
                                 : field->Kind == tkEnumeration ? field->Enum->Count() - 1
                                                                : qint64(5) * 1024 * 1024 * 1024 + n + Seed;
            EXPECT_TRUE(access.SetOrd(Object, value));
            // Unsigned 32-bit fields (colours) give back the same bits.
            const qint64 back = access.GetOrd(Object);
            // An unsigned field gives -100052 back as 4294867244; the cast to 32 bits turns that
            // into -100052 again.
            EXPECT_EQ(field->Kind == tkInteger ? qint64(qint32(back)) : back, value);
            break;
        }
        case tkFloat:
            // Quarters and eighths are exact in binary, so a stored and reloaded value can be
            // compared for equality.
            EXPECT_TRUE(access.SetFloat(Object, 45000.25 + n + Seed / 8.0));
            break;
        case tkUString: {
            const QString text = FilledText(*field, Seed) + QStringLiteral(" Ω");
            EXPECT_TRUE(access.SetText(Object, text));
            EXPECT_EQ(access.GetText(Object), text);
            break;
        }
        case tkClass: {
            const TObjectRef ref = access.GetObject(Object);
            if (auto* table = dynamic_cast<TStreamableCollection*>(ref.Object)) {
                // Cleared first, so that filling an object twice still leaves two rows.
                table->Clear();
                for (int row = 0; row < 2; ++row)
                    FillAllFields(*table->Add(), Seed * 10 + row);
            } else if (ref.Object) {
                FillAllFields(*ref.Object, Seed + n);
            }
            break;
        }
        default:
            if (IsAnsiTextKind(field->Kind)) {
                const QByteArray text = CodePage::UnicodeToAnsi(FilledText(*field, Seed));
                EXPECT_TRUE(access.SetAnsi(Object, text));
                EXPECT_EQ(access.GetAnsi(Object), text);
            }
            break;
        }
    }
}

void ExpectSameFields(const TPersistent& A, const TPersistent& B, const QByteArray& Path)
{
    // The accessors of A's class are used on B as well, so a different class has to end the
    // comparison here.
    ASSERT_EQ(&A.ClassInfo(), &B.ClassInfo()) << Path.constData();
    for (const TFieldInfo* field : A.ClassInfo().PersistedFields()) {
        const QByteArray where = Path + A.ClassName() + '.' + field->Name;
        SCOPED_TRACE(where.constData());
        const TFieldAccessor& access = field->Accessor();
        switch (field->Kind) {
        case tkInteger:
        case tkEnumeration:
        case tkSet:
        case tkInt64:
            EXPECT_EQ(access.GetOrd(A), access.GetOrd(B));
            break;
        case tkFloat:
            EXPECT_EQ(access.GetFloat(A), access.GetFloat(B));
            break;
        case tkUString:
            EXPECT_EQ(access.GetText(A), access.GetText(B));
            break;
        case tkClass: {
            const TObjectRef a = access.GetObject(A);
            const TObjectRef b = access.GetObject(B);
            auto* tableA = dynamic_cast<TStreamableCollection*>(a.Object);
            auto* tableB = dynamic_cast<TStreamableCollection*>(b.Object);
            if (tableA && tableB) {
                // The rows are paired by index, so unequal counts end this call; the caller goes
                // on with its next field.
                ASSERT_EQ(tableA->Count(), tableB->Count());
                for (int i = 0; i < tableA->Count(); ++i)
                    ExpectSameFields(*tableA->GetItem(i), *tableB->GetItem(i), where + '/');
            } else if (a.Object && b.Object) {
                ExpectSameFields(*a.Object, *b.Object, where + '/');
            } else {
                // At least one side has no object to descend into, so the two agree only when both
                // are empty.
                EXPECT_EQ(a.IsEmpty(), b.IsEmpty());
            }
            break;
        }
        default:
            EXPECT_EQ(access.GetAnsi(A), access.GetAnsi(B));
            break;
        }
    }
}

TScopedPracticeData::TScopedPracticeData(TProgramKind Kind)
{
    CreatePracticeDataGlobals(Kind);
}

TScopedPracticeData::~TScopedPracticeData()
{
    FreePracticeDataGlobals();
}

void RunLookupCases(const TLookupOps& Ops, std::initializer_list<TLookupCase> Cases,
                    const std::function<QByteArray(const char*)>& Key)
{
    for (const TLookupCase& c : Cases) {
        SCOPED_TRACE(std::string(c.Operation) + "(" + c.Key + ")");
        const auto op = Ops.find(c.Operation);
        // An unknown operation ends the whole run before the end iterator is used; the cases after
        // it are not run.
        ASSERT_NE(op, Ops.end());
        EXPECT_EQ(op->second(Key(c.Key)), Ansi(c.Expected));
    }
}

QByteArray Ansi(const char* Utf8)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(Utf8));
}

} // namespace RecordTestSupport
