// The client's menus: the edit entries of text controls, the address
// entries, the extra height of entries and how an entry is painted.
#include "client/ui/ActionUtils.h"
#include "client/ui/MenuManagerUtils.h"
#include "messaging/WSAManagerUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/support/WaitSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOptionMenuItem>

#include <gtest/gtest.h>

namespace {

// Tests the menu builders and the entry painter of MenuManagerUtils on real Qt widgets. The edit
// and address tests let the builders fill a menu, compare its captions in order with an expected
// list, then trigger entries by index to see their effect. The paint test measures laid-out
// entries and draws single ones into an image to read back pixels. The clipboard and the item
// height outlive a menu, so a test sets what it relies on.
QStringList Captions(const QMenu& Menu)
{
    QStringList captions;
    for (const QAction* a : Menu.actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (aus)"));
    return captions;
}

TEST(EditMenuTest, TheEntriesFollowWhatTheControlCanDo)
{
    // Without text on the clipboard the paste entry could not be expected enabled; the same text
    // is looked for after pasting.
    QApplication::clipboard()->setText(QStringLiteral("Zwischenablage"));
    QWidget form;
    auto* edit = new QLineEdit(QStringLiteral("Müller"), &form);
    TPopupMenuEx menu;
    ASSERT_TRUE(MenuManagerUtils::CreateDefaultEditMenuItems(&menu, edit));
    EXPECT_EQ(Captions(menu), (QStringList{"Rückgängig (aus)", "Ausschneiden (aus)", "Kopieren (aus)",
                                           "Einfügen", "Löschen (aus)", "-"}));

    edit->selectAll();
    menu.clear();
    MenuManagerUtils::CreateDefaultEditMenuItems(&menu, edit);
    EXPECT_EQ(Captions(menu),
              (QStringList{"Rückgängig (aus)", "Ausschneiden", "Kopieren", "Einfügen", "Löschen", "-"}));
    // Index 4 is Löschen, counted from zero in the list above. With everything selected it empties
    // the field.
    menu.actions().at(4)->trigger();
    EXPECT_EQ(edit->text(), QString());
    menu.clear();
    MenuManagerUtils::CreateDefaultEditMenuItems(&menu, edit);
    // A disabled QAction ignores trigger(), so this also proves that undo became enabled after the
    // deletion.
    menu.actions().at(0)->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("Müller")) << "undo brings the text back";
    menu.actions().at(3)->trigger();
    EXPECT_TRUE(edit->text().contains(QStringLiteral("Zwischenablage")));

    // A read-only memo offers copying only.
    auto* memo = new QPlainTextEdit(QStringLiteral("Befundtext"), &form);
    memo->setReadOnly(true);
    // With text selected, the disabled cut and delete entries can be due only to the read-only
    // state.
    memo->selectAll();
    menu.clear();
    MenuManagerUtils::CreateDefaultEditMenuItems(&menu, memo);
    EXPECT_EQ(Captions(menu), (QStringList{"Rückgängig (aus)", "Ausschneiden (aus)", "Kopieren",
                                           "Einfügen (aus)", "Löschen (aus)", "-"}));

    // A drop-down list and other controls get no edit entries.
    auto* list = new QComboBox(&form);
    menu.clear();
    EXPECT_FALSE(MenuManagerUtils::CreateDefaultEditMenuItems(&menu, list));
    EXPECT_FALSE(MenuManagerUtils::CreateDefaultEditMenuItems(&menu, &form));
    EXPECT_TRUE(menu.actions().isEmpty());
    list->setEditable(true);
    // This also fills the menu, so the clearing below has something to remove.
    EXPECT_TRUE(MenuManagerUtils::CreateDefaultEditMenuItems(&menu, list));

    // Clearing keeps the edit entries of the focused control only when asked.
    form.show();
    form.activateWindow();
    edit->setFocus();
    // The window system may hand over focus late; the last clearing depends on the focused
    // control.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return QApplication::focusWidget() == edit; }));
    MenuManagerUtils::ClearPopupMenuItems(&menu, false);
    EXPECT_TRUE(menu.actions().isEmpty());
    // The menu is already empty here, so the six actions are built anew for the focused field:
    // five entries and a separator.
    MenuManagerUtils::ClearPopupMenuItems(&menu, true);
    EXPECT_EQ(menu.actions().size(), 6);
}

TEST(AddressMenuTest, OneEntryPerAddressThenASeparator)
{
    TPopupMenuEx menu;
    QMenu* sub = menu.addMenu(QStringLiteral("Adressen"));
    QStringList chosen;
    MenuManagerUtils::CreateIPAdressenPopupMenuItems(&menu, sub, [&](QAction* A) { chosen << A->text(); });
    // Each address, the loopback first, is followed by a separator.
    QStringList expected{QStringLiteral("127.0.0.1"), QStringLiteral("-")};
    // The addresses differ per machine, so the expectation is built from the same query: two
    // addresses give six captions with the loopback.
    for (const QByteArray& a : WSAManagerUtils::LocalIPv4Addresses())
        expected << QString::fromLatin1(a) << QStringLiteral("-");
    EXPECT_EQ(Captions(*sub), expected);
    sub->actions().at(0)->trigger();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(menu.actions().size(), 1) << "all under the parent entry";
}

TEST(MenuPaintTest, EntriesAreHigherByTheirItemHeightAndPaintedInTheClientsLook)
{
    QWidget owner;
    TPopupMenuEx plain;
    QAction* plainEntry = plain.addAction(QStringLiteral("Öffnen"));
    plain.adjustSize();
    // Style and font decide this height, so it is measured as a baseline instead of written as a
    // number.
    const int qtHeight = plain.actionGeometry(plainEntry).height();

    TPopupMenuEx menu;
    MenuManagerUtils::SetPopupMenuItemHeight(6);
    TActionEx* show = ActionUtils::CreateAction(&owner, QStringLiteral("Anzeigen"), {},
                                                QStringLiteral("Strg+E"), {}, {}, {}, false, false);
    MenuManagerUtils::CreatePopupMenuItem(&menu, nullptr, show, {});
    MenuManagerUtils::CreatePopupMenuItem(&menu, nullptr, nullptr, QStringLiteral("-"));
    QAction* own = MenuManagerUtils::CreateDefaultPopupMenuItem(&menu, nullptr, QStringLiteral("Beenden"), {},
                                                                0, true, true);
    // Reset before the layout is measured: the 6 still expected below must have been taken over
    // when the entry was created.
    MenuManagerUtils::SetPopupMenuItemHeight(TPopupMenuEx::DefaultItemHeight);
    menu.adjustSize();
    // Measured against an entry without property: 2 of its own, 6 from the
    // main window's setting.
    EXPECT_EQ(menu.actionGeometry(show).height(), qtHeight - 2 + 6);
    // Created while the setting was 6, yet as high as a plain entry: the setting does not reach
    // this one.
    EXPECT_EQ(menu.actionGeometry(own).height(), qtHeight);

    menu.setActiveAction(show);
    ClientShots::Save(menu, QStringLiteral("menu-owner-drawn"));

    // The highlight, the gradient column and the separator line, pixel by pixel.
    QStyleOptionMenuItem item;
    // initFrom also sets rect and state, so it must come before the assignments below.
    item.initFrom(&menu);
    item.rect = QRect(0, 0, 120, 24);
    item.text = QStringLiteral("Anzeigen\tStrg+E");
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.state = QStyle::State_Enabled | QStyle::State_Selected;
    QImage image(120, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        MenuManagerUtils::DrawMenuItem(item, &painter, menu.style());
    }
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black)) << "framed";
    EXPECT_EQ(image.pixelColor(60, 2), QColor(0xB6, 0xBD, 0xD2));

    item.state = QStyle::State_Enabled;
    item.menuItemType = QStyleOptionMenuItem::Separator;
    // Wipes the highlight, so the pixels below come from the separator alone.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        MenuManagerUtils::DrawMenuItem(item, &painter, menu.style());
    }
    const QColor face = item.palette.color(QPalette::Button);
    EXPECT_EQ(image.pixelColor(19, 12), face) << "the icon column ends in the button face";
    // Column 0 is one twentieth of the way from white to the face colour, column 19 the full way.
    // A face red of 215 gives 255 + (-40) / 20 = 253.
    EXPECT_EQ(image.pixelColor(0, 12).red(), 255 + (face.red() - 255) / 20) << "and starts near white";
    EXPECT_NE(image.pixelColor(60, 12), image.pixelColor(60, 2)) << "the separator line";
}

} // namespace
