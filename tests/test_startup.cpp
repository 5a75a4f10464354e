// What the program moves off the way to its first frame must not change what it
// shows: the menu bar's extension icon, read at first use, is the style's own.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QProxyStyle>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/desktop/startup.h"

namespace {

// Whether an image-format plugin is mapped into this process.
bool ImagePluginsLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/imageformats/") != std::string::npos) return true;
    return false;
}

// Run in a process of its own (the death tests re-run the suite's binary for
// just this test), so no earlier test has read an image yet.
int ExtensionIconCheck()
{
    DeferStandardIcons();
    QMenuBar bar;
    bar.addAction(QStringLiteral("&About"));
    bar.adjustSize();
    const bool loadedByBar = ImagePluginsLoaded();
    const auto* button = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    if (!button || button->icon().isNull()) return 2;
    const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    if (!proxy) return 3;
    const QIcon own =
        proxy->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &bar);
    for (const int side : {16, 24, 32}) {
        const QImage shown = button->icon().pixmap(QSize(side, side)).toImage();
        if (shown.isNull() || shown != own.pixmap(QSize(side, side)).toImage()) return 4;
    }
    if (button->icon().availableSizes() != own.availableSizes()) return 5;
    return loadedByBar ? 1 : 0;
}

TEST(StartupTest, TheMenuBarsExtensionIconIsReadAtFirstUseAndLooksTheSame)
{
    EXPECT_EXIT(std::_Exit(ExtensionIconCheck()), testing::ExitedWithCode(0), "");
}

}  // namespace
