/*
 * Checks that user-defined fields become extra columns of a tree layout and that their width and
 * position survive saving and loading. Load appends the field columns behind the layout's own and
 * then applies what the store holds; Save writes the values back under a key built from the
 * field's GUID. The test makes one such round trip through a registry in a temporary folder.
 */
#include "persistence/FileRegistryUserColumns.h"

#include "core/ComputerUtils.h"
#include "core/FolderDefs.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The two fields are opposites: price is a visible, enabled column with its own width, note is
// hidden, disabled and not sortable, and keeps the default width.
class UserColumnLayoutTest : public ::testing::Test
{
protected:
    TTempFolder folder;
    // Taken while the fixture is constructed, before SetUp replaces the global folder.
    QString savedRegistry = FolderDefs::RegistryFolder;
    TCustomUserColumnFields fields;

    void SetUp() override
    {
        // Redirected before the list is created, so the registries are set up with the temporary
        // folder in force. TearDown undoes both steps in reverse order.
        FolderDefs::RegistryFolder = folder.Path(QStringLiteral("Registry"));
        FileRegistryUtils::CreateRegistriesList();
        TCustomUserColumnField* price = fields.Add();
        price->SetName(QStringLiteral("Preis"));
        price->SetAlignment(taRightJustify);
        price->SetColumnWidht(75);
        TCustomUserColumnField* note = fields.Add();
        note->SetName(QStringLiteral("Notiz"));
        note->SetShowInList(false);
        note->SetDisabled(true);
        note->SetNoSort(true);
    }
    void TearDown() override
    {
        FileRegistryUtils::FreeRegistriesList();
        FolderDefs::RegistryFolder = savedRegistry;
    }

    // Returns a fresh layout on each call, so what a reloaded layout shows beyond this comes from
    // the fields or the store.
    static TTreeLayout OwnColumns()
    {
        TTreeLayout tv;
        tv.Name = QStringLiteral("TvPatienten");
        tv.Columns.resize(2);
        tv.Columns[0].Caption = QStringLiteral("Name");
        tv.Columns[1].Caption = QStringLiteral("Geboren");
        return tv;
    }
};

TEST_F(UserColumnLayoutTest, FieldsBecomeColumnsKeptUnderTheirIdentifier)
{
    TFileRegistry store(nullptr, true, false);
    TTreeLayout tv = OwnColumns();
    FileRegistryUserColumns::LoadVirtualStringTreeWithUserColumnFields(store, &tv, {100, 80}, &fields);
    ASSERT_EQ(tv.Columns.size(), 4u);
    // The own columns take indexes 0 and 1, so price is 2 and note is 3. A reference into Columns
    // is good only until the vector grows.
    const TTreeColumn& price = tv.Columns[2];
    EXPECT_EQ(price.Caption, QStringLiteral("Preis"));
    EXPECT_EQ(price.Width, 75);
    EXPECT_EQ(price.Position, 2);
    EXPECT_EQ(price.Alignment, int(taRightJustify));
    EXPECT_TRUE(price.Has(coVisible));
    EXPECT_TRUE(price.Has(coEnabled));
    EXPECT_TRUE(price.Has(coShowDropMark));
    const TTreeColumn& note = tv.Columns[3];
    EXPECT_FALSE(note.Has(coVisible));
    EXPECT_FALSE(note.Has(coEnabled));
    EXPECT_FALSE(note.Has(coShowDropMark));

    // The user moves and widens the price column; the layout is saved.
    tv.Columns[2].Width = 140;
    // Price and Name trade places, 2 against 0, so no two columns claim the same position.
    tv.Columns[2].Position = 0;
    tv.Columns[0].Position = 2;
    tv.Columns[3].Width = 33; // hidden field: not kept
    FileRegistryUserColumns::SaveVirtualStringTreeWithUserColumnFields(store, &tv, 1, &fields);
    // The key uses the GUID and not the caption or index, so a saved width stays with its field
    // when that is renamed or moved.
    const QString key = QStringLiteral("TvPatienten.UserField") + fields.GetItem(0)->GUID();
    EXPECT_EQ(store.ReadInteger(key + QStringLiteral(".Width"), 0), 140);
    // The fallback is -1 because 0 is the expected value; with 0 a missing entry would pass
    // unnoticed.
    EXPECT_EQ(store.ReadInteger(key + QStringLiteral(".Position"), -1), 0);
    EXPECT_FALSE(store.IniFile()->ValueExists(QStringLiteral("Default"),
                                              QStringLiteral("TvPatienten.UserField") + fields.GetItem(1)->GUID() +
                                                  QStringLiteral(".Width")));

    TTreeLayout again = OwnColumns();
    FileRegistryUserColumns::LoadVirtualStringTreeWithUserColumnFields(store, &again, {100, 80}, &fields);
    // The saved 140 wins over the 75 set in the field. The hidden note column shows 90 and not 33,
    // as its width was never stored.
    EXPECT_EQ(again.Columns[2].Width, 140);
    EXPECT_EQ(again.Columns[2].Position, 0);
    EXPECT_EQ(again.Columns[0].Position, 2);
    EXPECT_EQ(again.Columns[3].Width, 90); // the field's default width

    TTreeLayout none = OwnColumns();
    // Without fields the layout keeps its own two columns. The last call passes no layout at all
    // and has to return without touching one.
    FileRegistryUserColumns::LoadVirtualStringTreeWithUserColumnFields(store, &none, {100, 80}, nullptr);
    EXPECT_EQ(none.Columns.size(), 2u);
    FileRegistryUserColumns::LoadVirtualStringTreeWithUserColumnFields(store, nullptr, {}, &fields);
}

} // namespace
