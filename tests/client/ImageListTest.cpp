// The client's icons come from its images folder; a copy of the program
// without that folder still shows the icons it draws itself and says once
// what is missing.
#include "client/mainwindow/DrawnIcons.h"
#include "client/ui/ImageListUtils.h"
#include "tests/support/ProtocolCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ImageListTest, WithoutItsImagesFolderTheClientDrawsItsIconsAndSaysWhatIsMissing)
{
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const QString images = program.filePath(QStringLiteral("Images"));
    const QString name = DrawnIcons::Names().value(0);
    ASSERT_FALSE(name.isEmpty());

    // As it always was: no drawing, a missing icon is null and an error.
    {
        TProtocolCapture capture;
        const TImageList plain(images);
        EXPECT_TRUE(plain.Icon(name).isNull());
        EXPECT_EQ(capture.Texts(ptError).size(), 1);
    }

    TProtocolCapture capture;
    TImageList list(images);
    list.SetDrawIcon([](const QString& Name) { return DrawnIcons::Draw(Name); });
    for (const QString& icon : DrawnIcons::Names())
        EXPECT_FALSE(list.Icon(icon).isNull()) << icon.toStdString();
    EXPECT_TRUE(capture.Texts(ptError).isEmpty());
    const QStringList warnings = capture.Texts(ptWarning);
    ASSERT_EQ(warnings.size(), 1) << "said once, not per icon";
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"Images\""))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(images)) << warnings[0].toStdString();

    // A folder beside the program is taken as it is.
    ASSERT_EQ(DrawnIcons::WriteIconFiles(images), DrawnIcons::Names().size());
    TProtocolCapture quiet;
    TImageList beside(images);
    beside.SetDrawIcon([](const QString&) { return QImage(); });
    EXPECT_FALSE(beside.Icon(name).isNull());
    EXPECT_TRUE(quiet.Texts().isEmpty());
}

} // namespace
