// What the program moves off the way to its first frame must not change what it
// shows: the menu bar's extension icon, read at first use, is the style's own;
// and a helper thread started on the way leaves the main thread its processor.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QProxyStyle>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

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

std::vector<int> Processors(const cpu_set_t& set)
{
    std::vector<int> out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
    return out;
}

cpu_set_t SetOf(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(cpu, &set);
    return set;
}

TEST(StartupTest, AHelperThreadIsKeptOffTheCallersProcessorWhereThereIsAnother)
{
    cpu_set_t original;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof original, &original), 0);
    const std::vector<int> all = Processors(original);
    if (all.size() < 2) GTEST_SKIP() << "needs two processors to choose between, the process may use one";
    const int a = all[0], b = all[1];
    const std::vector<int> elsewhere = all.size() > 2 ? std::vector<int>{b, all[2]} : std::vector<int>{b};
    const std::vector<int> allButA(all.begin() + 1, all.end());
    // The caller runs on a alone, so that is where it is.
    const cpu_set_t here = SetOf({a});
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof here, &here), 0);
    const struct {
        std::vector<int> thread, expected;
    } cases[] = {
        {{a, b}, {b}},           // the other processor
        {all, allButA},          // any but the caller's
        {{a}, {a}},              // no other: left where it may run
        {elsewhere, elsewhere},  // not on the caller's anyway
    };
    for (const auto& t : cases) {
        std::latch done(1);
        std::jthread thread([&done] { done.wait(); });
        const cpu_set_t given = SetOf(t.thread);
        ASSERT_EQ(pthread_setaffinity_np(thread.native_handle(), sizeof given, &given), 0);
        KeepOffThisProcessor(thread);
        cpu_set_t now;
        ASSERT_EQ(pthread_getaffinity_np(thread.native_handle(), sizeof now, &now), 0);
        EXPECT_EQ(Processors(now), t.expected) << "given " << t.thread.size() << " processors";
        done.count_down();
    }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof original, &original), 0);
}

}  // namespace
