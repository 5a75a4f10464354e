// What the layer gives a dialog that works: check boxes, the progress bar, a
// dialog's controls by id, disabled windows, and work off the loop's thread
// whose progress and end come back as messages.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/commctrl.h"
#include "platform/workitem.h"
#include "support/window_fixture.h"

namespace {

constexpr UINT WM_STEP = WM_USER + 1;
constexpr UINT WM_DONE = WM_USER + 2;

class WindowWorkTest : public WindowTest {
protected:
    // Runs the loop until the window has heard message, or ten seconds pass.
    bool PumpUntil(UINT message)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            for (const LoggedMessage& m : messageLog)
                if (m.message == message) return true;
            QTest::qWait(10);
        }
        return false;
    }
    std::vector<LoggedMessage> Heard(UINT message) const
    {
        std::vector<LoggedMessage> out;
        for (const LoggedMessage& m : messageLog)
            if (m.hwnd == main_ && m.message == message) out.push_back(m);
        return out;
    }
};

struct Job {
    HWND hwnd = 0;
    int steps = 0;
    std::atomic<bool> release{false};
    std::thread::id ranOn;
};

DWORD Work(LPVOID p)
{
    Job& job = *static_cast<Job*>(p);
    job.ranOn = std::this_thread::get_id();
    while (!job.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 1; i <= job.steps; ++i) PostMessage(job.hwnd, WM_STEP, static_cast<WPARAM>(i), 0);
    return 4242;
}

// The work runs beside the loop, which goes on handling messages; what it posts
// comes in its order, and its end after all of it, with its result.
TEST_F(WindowWorkTest, WorkRunsBesideTheLoopAndItsEndComesLast)
{
    Job job;
    job.hwnd = main_;
    job.steps = 5;
    messageLog.clear();
    ASSERT_TRUE(QueueWorkItem(Work, &job, main_, WM_DONE));
    Pump();  // the loop answers while the work waits
    EXPECT_TRUE(Heard(WM_DONE).empty());
    job.release = true;
    ASSERT_TRUE(PumpUntil(WM_DONE));
    EXPECT_NE(job.ranOn, std::this_thread::get_id());
    std::vector<UINT> order;
    for (const LoggedMessage& m : messageLog)
        if (m.hwnd == main_ && (m.message == WM_STEP || m.message == WM_DONE)) order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_STEP, WM_STEP, WM_STEP, WM_STEP, WM_STEP, WM_DONE}));
    const auto steps = Heard(WM_STEP);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].wParam, i + 1);
    EXPECT_EQ(Heard(WM_DONE)[0].lParam, 4242);
    EXPECT_EQ(Heard(WM_DONE)[0].wParam, 0);
}

// A full queue loses the thread's posts past its size, but never the end.
TEST_F(WindowWorkTest, AFullQueueNeverLosesTheEnd)
{
    SetMessageQueue(3);
    Job job;
    job.hwnd = main_;
    job.steps = 40;
    job.release = true;
    messageLog.clear();
    // Nothing is taken from the queue until the work has ended.
    ASSERT_TRUE(QueueWorkItem(Work, &job, main_, WM_DONE));
    QTest::qWait(200);
    MSG msg{};
    while (Heard(WM_DONE).empty() && GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
    EXPECT_EQ(Heard(WM_STEP).size(), 3u);
    EXPECT_EQ(Heard(WM_DONE).size(), 1u);
    SetMessageQueue(20);
}

// A check box toggles by a click and by Space, telling its window as a button
// does; BM_SETCHECK sets it without a word.  A disabled one takes no click.
TEST_F(WindowWorkTest, CheckBoxesAndDisabledWindows)
{
    const HWND box = Child("button", BS_AUTOCHECKBOX | WS_TABSTOP, 7, "&Mono");
    auto* widget = qobject_cast<QCheckBox*>(WidgetFromHwnd(box));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(main_, 7), BST_UNCHECKED);
    messageLog.clear();
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
    EXPECT_EQ(IsDlgButtonChecked(main_, 7), BST_CHECKED);
    ASSERT_EQ(messageLog.size(), 1u);
    EXPECT_EQ(messageLog[0].message, WM_COMMAND);
    EXPECT_EQ(messageLog[0].wParam, 7);
    EXPECT_EQ(messageLog[0].lParam, MAKELPARAM(box, BN_CLICKED));
    SetFocus(box);
    QTest::keyClick(widget, Qt::Key_Space);
    Pump();
    EXPECT_EQ(IsDlgButtonChecked(main_, 7), BST_UNCHECKED);
    messageLog.clear();
    EXPECT_TRUE(CheckDlgButton(main_, 7, BST_CHECKED));
    EXPECT_TRUE(widget->isChecked());
    EXPECT_TRUE(messageLog.empty());
    EXPECT_FALSE(EnableWindow(box, FALSE));  // it was not disabled
    EXPECT_FALSE(IsWindowEnabled(box));
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
    EXPECT_TRUE(widget->isChecked());
    EXPECT_TRUE(EnableWindow(box, TRUE));
    EXPECT_EQ(GetDlgItem(main_, 8), 0);
    EXPECT_FALSE(CheckDlgButton(main_, 8, BST_CHECKED));
}

// The bar's range and position, each message giving back what it replaced, the
// position held within the range; its text is its name.
TEST_F(WindowWorkTest, ProgressBar)
{
    const HWND bar = Child(PROGRESS_CLASS, 0, 9, "Progress of it");
    auto* widget = qobject_cast<QProgressBar*>(WidgetFromHwnd(bar));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->accessibleName(), "Progress of it");
    EXPECT_EQ(SendDlgItemMessage(main_, 9, PBM_SETRANGE, 0, MAKELPARAM(0, 1000)), MAKELPARAM(0, 100));
    EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 250, 0), 0);
    EXPECT_EQ(widget->value(), 250);
    EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 5000, 0), 250);
    EXPECT_EQ(widget->value(), 1000);
    SetDlgItemText(main_, 9, "Another");
    char text[32];
    EXPECT_EQ(GetDlgItemText(main_, 9, text, sizeof text), 7);
    EXPECT_STREQ(text, "Another");
}

}  // namespace
