// The drop-down row list of combo panels and menus, and Qt's texts in German.
#include "client/ui/ListPanelUtils.h"
#include "client/ui/TranslationsUtils.h"
#include "tests/client/ClientShots.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test starts with its own form and a panel of four rows, each 30 pixels high, so all of them
// (120) fit the panel's height of 190 and can be clicked without scrolling.
class ListPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.resize(260, 220);
        Panel = new TListPanel(&Form, 10, 10, 220, 190);
        Panel->AddItem(30, QStringLiteral("Praxis Dr. Mustermann"), "ID-A");
        Panel->AddItem(30, QStringLiteral("Labor am See"), "ID-B");
        // The last argument makes this row, index 2, a disabled one.
        Panel->AddItem(30, QStringLiteral("(gesperrt)"), "ID-C", false);
        Panel->AddItem(30, QStringLiteral("Gemeinschaftspraxis Nord"), "ID-D");
        Form.show();
    }

    void Click(int Row)
    {
        // visualItemRect gives viewport coordinates, so the click has to go to the viewport and
        // not to the panel itself.
        QTest::mouseClick(Panel->viewport(), Qt::LeftButton, Qt::NoModifier,
                          Panel->visualItemRect(Panel->item(Row)).center());
    }

    QWidget Form;
    TListPanel* Panel = nullptr;
};

TEST_F(ListPanelTest, RowsAreFoundByIdentifierAndOneAtATimeIsSelected)
{
    EXPECT_EQ(Panel->GetID(), QByteArray());
    Panel->SetID("id-x");
    EXPECT_EQ(Panel->GetID(), QByteArray()) << "an unknown identifier changes nothing";
    // Identifiers are matched without regard to case, and GetID gives back the row's own spelling.
    Panel->SetID("id-b");
    EXPECT_EQ(Panel->GetID(), QByteArray("ID-B"));
    EXPECT_EQ(Panel->SelectedColor(), 0xFFF0F0F0u);

    QStringList clicked;
    Panel->OnClick = [&](QListWidgetItem* Item) { clicked << Item->text(); };
    Click(3);
    EXPECT_EQ(Panel->GetID(), QByteArray("ID-D"));
    EXPECT_EQ(Panel->selectedItems().size(), 1);
    // A disabled row takes no click.
    Click(2);
    EXPECT_EQ(Panel->GetID(), QByteArray("ID-D"));
    // OnClick ran for row 3 alone; the click on the disabled row neither moved the selection nor
    // called it.
    EXPECT_EQ(clicked, QStringList{QStringLiteral("Gemeinschaftspraxis Nord")});

    EXPECT_EQ(Panel->ItemsHeight(), 4 * 30);
    Panel->item(1)->setHidden(true);
    // A hidden row still counts one pixel: three visible rows of 30 and one hidden make 91.
    EXPECT_EQ(Panel->ItemsHeight(), 3 * 30 + 1);
}

TEST_F(ListPanelTest, Screen)
{
    Panel->SetID("ID-B");
    ClientShots::Save(Form, QStringLiteral("ListPanel"));
}

TEST(TranslationsTest, QtsOwnButtonsSpeakGerman)
{
    ASSERT_TRUE(TranslationsUtils::InstallQtTranslations(QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(TranslationsUtils::InstallQtTranslations(nullptr));
}

} // namespace
