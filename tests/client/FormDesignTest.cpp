// The house look of dialog forms: their controls' fonts, the bottom button
// bar, the cursor catalogue, and the control-list diagnostic.
#include "client/ui/ActionUtils.h"
#include "client/ui/ButtonsEx.h"
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/CursorUtils.h"
#include "client/ui/FontsUtils.h"
#include "client/ui/FormManagerUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/ThemeUtils.h"
#include "tests/client/ClientShots.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

TEST(FormDesignTest, ControlsTakeTheFontOfTheirKindAndTheHelpWindowKeepsItsOwn)
{
    TApplicationFonts fonts;
    fonts.Initialisize("Calibri", 13, "Verdana", 11, "Verdana", 9);
    QWidget form;
    auto* label = new QLabel(QStringLiteral("Name"), &form);
    auto* group = new QGroupBox(&form);
    auto* edit = new QLineEdit(group);
    auto* button = new TBitBtnEx(&form);
    auto* help = new QLineEdit(&form);
    help->setObjectName(QStringLiteral("HelpWindow"));
    const QFont helpFont = help->font();
    auto* tree = new QTreeView(&form);
    const QFont treeFont = tree->font();

    FormManagerUtils::SetDefaultFormDesign(&form, fonts);
    EXPECT_EQ(label->font().pointSize(), 11);
    EXPECT_EQ(group->font().pointSize(), 11);
    EXPECT_EQ(edit->font().pointSize(), 9);
    EXPECT_EQ(button->font().pointSize(), 8);
    EXPECT_EQ(help->font(), helpFont);
    EXPECT_EQ(tree->font(), treeFont);

    FormManagerUtils::SetControlsBold(&form);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_FALSE(label->font().bold());
    EXPECT_FALSE(help->font().bold());
    FormManagerUtils::SetDefaultFormDesign(nullptr, fonts);
    FormManagerUtils::SetControlsBold(nullptr);
}

class BottomBarTest : public ::testing::Test
{
protected:
    TActionEx* Action(const QString& Name, const QString& Caption, bool Default, int ExtraWidth = 0)
    {
        TActionEx* action =
            ActionUtils::CreateAction(&Form, Caption, Caption, {}, {}, {}, Name, true, Default);
        action->ExtraWidth = ExtraWidth;
        return action;
    }

    QPushButton* Button(QWidget* Bar, const QString& Caption) const
    {
        for (auto* b : Bar->findChildren<QPushButton*>())
            if (b->text() == Caption)
                return b;
        return nullptr;
    }

    QDialog Form;
};

TEST_F(BottomBarTest, ClosingButtonsLineUpFromTheRightAndTheOthersFromTheLeft)
{
    Form.resize(500, 300);
    auto* body = new QWidget(&Form);
    int closed = 0;
    TActionEx* close = ActionUtils::CreateCloseAction(&Form, [&](TActionEx*) { ++closed; });
    close->setText(QStringLiteral("Schließen"));
    TActionEx* take = Action(QStringLiteral("actTake"), QStringLiteral("Übernehmen"), true);
    TActionEx* print = Action(QStringLiteral("actPrint"), QStringLiteral("Neu"), true);
    TActionEx* wide =
        Action(QStringLiteral("actExport"), QStringLiteral("Exportieren nach Excel und Word"), true);
    TActionEx* hidden = Action(QStringLiteral("actImport"), QStringLiteral("Importieren"), false);
    hidden->ShowInBottomBar = true;
    TActionEx* tagged = Action(QStringLiteral("actExtra"), QStringLiteral("Extra"), true, 60);
    tagged->Tag = 99;

    QWidget* bar = FormManagerUtils::CreateFormControlCenterGroupBox(
        &Form, {close, take, print, nullptr, wide, hidden, tagged}, body, nullptr, {}, true);
    Form.show();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(12, 300 - 51, 500 - 24, 41));
    EXPECT_EQ(body->geometry(), QRect(12, 12, 476, 300 - 12 - 12 - 47));
    EXPECT_EQ(Button(bar, QStringLiteral("Importieren")), nullptr) << "not shown by default";
    EXPECT_FALSE(hidden->ShowInBottomBar);

    QPushButton* closeButton = Button(bar, QStringLiteral("Schließen"));
    QPushButton* takeButton = Button(bar, QStringLiteral("Übernehmen"));
    QPushButton* extraButton = Button(bar, QStringLiteral("Extra"));
    QPushButton* printButton = Button(bar, QStringLiteral("Neu"));
    QPushButton* wideButton = Button(bar, QStringLiteral("Exportieren nach Excel und Word"));
    ASSERT_TRUE(closeButton && takeButton && extraButton && printButton && wideButton);
    // From the right edge leftwards, 8 wider, 4 apart; without icon 18
    // narrower; never narrower than the caption.
    const QFontMetrics metrics(Form.font());
    auto fit = [&](int Width, const QString& Caption) {
        return std::max(Width, metrics.horizontalAdvance(Caption) + 33);
    };
    EXPECT_EQ(closeButton->geometry().right() + 1, bar->width() - 8);
    EXPECT_EQ(closeButton->width(), fit(96 - 18 + 8, close->text()));
    EXPECT_EQ(takeButton->geometry().right() + 1 + 4, closeButton->x());
    EXPECT_EQ(extraButton->width(), fit(60 - 18 + 8, tagged->text()));
    EXPECT_EQ(extraButton->geometry().right() + 1 + 4, takeButton->x());
    // From the left edge rightwards; a gap of 8 for the empty entry; a long
    // caption widens its button.
    EXPECT_EQ(printButton->x(), 8);
    EXPECT_EQ(printButton->width(), 78);
    EXPECT_EQ(wideButton->x(), 8 + 78 + 4 + 8);
    EXPECT_EQ(wideButton->width(), metrics.horizontalAdvance(wide->text()) + 33);

    // Resized, the bar follows the form's lower edge and the right-hand
    // buttons its right edge.
    Form.resize(600, 320);
    EXPECT_EQ(bar->geometry(), QRect(12, 320 - 51, 600 - 24, 41));
    EXPECT_EQ(closeButton->geometry().right() + 1, bar->width() - 8);

    // The buttons follow their actions.
    take->setEnabled(false);
    EXPECT_FALSE(takeButton->isEnabled());
    QTest::mouseClick(closeButton, Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    ClientShots::Save(Form, QStringLiteral("dialog-bottom-bar"));
}

TEST_F(BottomBarTest, TheBarsMenuTogglesTheActionsThatMayShowAndARebuildReusesTheBar)
{
    Form.resize(400, 200);
    TActionEx* a = Action(QStringLiteral("actNew"), QStringLiteral("Neu"), false);
    a->ShowInBottomBar = true;
    TActionEx* b = Action(QStringLiteral("actEdit"), QStringLiteral("Bearbeiten"), false);
    b->CanShowInBottomBar = false;
    b->ShowInBottomBar = true;
    QList<TActionEx*> toggled;
    auto onMenu = [&](TActionEx* Action) { toggled << Action; };
    // Without a list every action of the form takes part.
    QWidget* bar =
        FormManagerUtils::CreateFormControlCenterGroupBox(&Form, {}, nullptr, nullptr, onMenu, false);
    EXPECT_NE(Button(bar, QStringLiteral("Neu")), nullptr);
    EXPECT_NE(Button(bar, QStringLiteral("Bearbeiten")), nullptr);

    auto* menu = bar->findChild<QMenu*>(QStringLiteral("PopupMenuBottomBar"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    QMenu* entries = menu->actions().at(0)->menu();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->actions().size(), 1) << "only actions that may show are offered";
    EXPECT_TRUE(entries->actions().at(0)->isChecked());
    entries->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    EXPECT_EQ(toggled, (QList<TActionEx*>{a, nullptr}));

    a->ShowInBottomBar = false;
    QWidget* again =
        FormManagerUtils::CreateFormControlCenterGroupBox(&Form, {a, b}, nullptr, bar, {}, false);
    EXPECT_EQ(again, bar);
    EXPECT_EQ(Button(bar, QStringLiteral("Neu")), nullptr);
    EXPECT_EQ(bar->findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(bar->findChild<QMenu*>(), nullptr);
    EXPECT_EQ(FormManagerUtils::CreateFormControlCenterGroupBox(nullptr, {a}), nullptr);
}

TEST(FormPlacementTest, WindowsCentreOverTheMainFormMovedByTheOffsets)
{
    // Hidden windows take their places at once; shown ones when the window
    // system confirms them.
    QWidget main;
    main.setGeometry(100, 80, 800, 600);
    QDialog editor(&main);
    editor.resize(300, 200);

    struct TCase
    {
        const char* What;
        std::function<void(int, int)> Center;
        QRect Area;
        int X;
        int Y;
    };
    const TCase cases[] = {
        {"over the frame", [&](int X, int Y) { FormManagerUtils::CenterForm(&editor, &main, X, Y); },
         main.frameGeometry(), 0, 0},
        {"over the frame, moved", [&](int X, int Y) { FormManagerUtils::CenterForm(&editor, &main, X, Y); },
         main.frameGeometry(), 30, -20},
        {"over the parent window",
         [&](int X, int Y) { FormManagerUtils::CenterForm(&editor, nullptr, X, Y); }, main.frameGeometry(), 0,
         0},
        {"over the client area",
         [&](int X, int Y) { FormManagerUtils::CenterFormFromMainForm(&editor, &main, X, Y); },
         QRect(main.mapToGlobal(QPoint(0, 0)), main.size()), 10, 10},
    };
    for (const TCase& c : cases) {
        editor.move(0, 0);
        c.Center(c.X, c.Y);
        const QPoint offset = editor.frameGeometry().center() - c.Area.center();
        EXPECT_LE(std::abs(offset.x() - c.X), 1) << c.What;
        EXPECT_LE(std::abs(offset.y() - c.Y), 1) << c.What;
    }

    // Without any main form the screen serves.
    QDialog alone;
    alone.resize(300, 200);
    FormManagerUtils::CenterForm(&alone, nullptr);
    QDialog reference;
    reference.resize(300, 200);
    FormManagerUtils::CenterFormFromScreen(&reference);
    EXPECT_EQ(alone.pos(), reference.pos());
    FormManagerUtils::CenterForm(nullptr, &main);
}

TEST(FormPlacementTest, FindFormFindsAWindowOfTheClassOrDerivedFromIt)
{
    EXPECT_EQ(FormManagerUtils::FindForm<QProgressDialog>(), nullptr);
    QDialog dialog;
    EXPECT_EQ(FormManagerUtils::FindForm<QDialog>(), &dialog);
    EXPECT_EQ(FormManagerUtils::FindForm<QProgressDialog>(), nullptr);
    QProgressDialog progress;
    EXPECT_EQ(FormManagerUtils::FindForm<QProgressDialog>(), &progress);
    QDialog* any = FormManagerUtils::FindForm<QDialog>();
    EXPECT_TRUE(any == &dialog || any == &progress) << "a derived window is of the class too";
    EXPECT_EQ(FormManagerUtils::FindForm<QMessageBox>(), nullptr);
    QWidget child(&dialog);
    EXPECT_NE(FormManagerUtils::FindForm<QWidget>(), &child) << "only windows count";
}

TEST(CursorCatalogueTest, NamesAndNumbersMapOntoQtShapes)
{
    struct TCase
    {
        const char* Name;
        int Number;
        Qt::CursorShape Shape;
    };
    const TCase cases[] = {
        {"crHourGlass", -11, Qt::WaitCursor},
        {"CRIBEAM", -4, Qt::IBeamCursor},
        {"crsizeall", -22, Qt::SizeAllCursor},
        {"crHandPoint", -21, Qt::PointingHandCursor},
        {"crNone", -1, Qt::BlankCursor},
        {"OCR_WAIT", -11, Qt::WaitCursor},
        {"ocr_ibeam", -4, Qt::IBeamCursor},
        {"OCR_SIZEALL", -22, Qt::SizeAllCursor},
        {"OCR_NO", -1, Qt::BlankCursor},
        {"OCR_APPSTARTING", -19, Qt::BusyCursor},
        {"OCR_", 0, Qt::ArrowCursor},
        {"Sanduhr", 0, Qt::ArrowCursor},
        {"", 0, Qt::ArrowCursor},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CursorUtils::CursorNameToVclCursor(QString::fromLatin1(c.Name)), c.Number) << c.Name;
        EXPECT_EQ(CursorUtils::VclCursorToShape(c.Number), c.Shape) << c.Name;
    }
    EXPECT_EQ(CursorUtils::ShapeToVclCursor(Qt::WaitCursor), -11);
    EXPECT_EQ(CursorUtils::ShapeToVclCursor(Qt::OpenHandCursor), 0);

    EXPECT_EQ(CursorUtils::GetCursorNumber(), 32512);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("OCR_NORMAL"));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("OCR_WAIT"));
    QGuiApplication::changeOverrideCursor(Qt::ForbiddenCursor);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("OCR_NO")) << "the slashed circle, not no cursor";
    QGuiApplication::changeOverrideCursor(Qt::OpenHandCursor);
    EXPECT_EQ(CursorUtils::GetCursorNumber(), 0);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("Unknown Cursor"));
    QGuiApplication::restoreOverrideCursor();

    ThemeUtils::Initialisize();
    EXPECT_TRUE(ThemeUtils::ThemesInUse());
}

TEST(ControlListTest, TheDiagnosticDescribesTheTreeAndWritesItOnlyWhileActive)
{
    QTemporaryDir folder;
    QWidget root;
    auto* panel = new QWidget(&root);
    new QLabel(QStringLiteral("Name"), panel);
    auto* edit = new QLineEdit(panel);
    edit->setText(QStringLiteral("Müller"));
    MyControlsUtils::CreateLine(&root, 0xFFC0C0C0, 0, 0, 120, 1);

    TControlChecker checker;
    checker.ParentFMX = &root;
    checker.SaveFolder = folder.path() + QStringLiteral("/Temp");
    EXPECT_EQ(checker.GetControlsCount(), 2);
    EXPECT_EQ(checker.List(),
              (QStringList{QStringLiteral("QWidget / 2 / 2 / "), QStringLiteral(" QLabel / 2 / 0 / Name"),
                           QStringLiteral(" QLineEdit / 2 / 0 / Müller"),
                           QStringLiteral("MyControlsUtils::TLine / 2 / 0 / Width = 120,0")}));

    const QString file = checker.SaveFolder + QStringLiteral("/Controls.txt");
    checker.SetActive(true);
    EXPECT_TRUE(QDir(checker.SaveFolder).exists());
    ASSERT_TRUE(checker.SaveList());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(),
              QByteArray("QWidget / 2 / 2 / \n QLabel / 2 / 0 / Name\n QLineEdit / 2 / 0 / M\xFCller\n"
                         "MyControlsUtils::TLine / 2 / 0 / Width = 120,0\n"));
    checker.SetActive(false);
    EXPECT_FALSE(checker.Active());
}

} // namespace
