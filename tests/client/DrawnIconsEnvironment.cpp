// Every client test runs with the client's own drawn icons in its image
// list, as the program does, so screens show what the operator sees and a
// view that asks for an icon nobody draws is noticed.
#include "client/mainwindow/DrawnIcons.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TDrawnIconsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QString folder = QDir::homePath() + QStringLiteral("/drawn-images");
        ASSERT_EQ(DrawnIcons::WriteIconFiles(folder), DrawnIcons::Names().size());
        FImages = std::make_unique<TImageList>(folder);
        MyControlsUtils::SetImageList(FImages.get());
    }

    void TearDown() override
    {
        if (MyControlsUtils::ImageList() == FImages.get())
            MyControlsUtils::SetImageList(nullptr);
        FImages.reset();
    }

private:
    std::unique_ptr<TImageList> FImages;
};

[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TDrawnIconsEnvironment);

} // namespace
