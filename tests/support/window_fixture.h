// A real top-level window of a test class on the offscreen platform, a log of the
// messages its procedure hears, and a pump that runs the program's message loop
// until everything queued so far has been handled.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <vector>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"

struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<LoggedMessage> messageLog;
inline MINMAXINFO requestedTrack{};  // ptMinTrackSize.x == 0: leave the defaults
inline LRESULT createResult = 0;
inline constexpr UINT kSentinel = 0x0400 + 0x7E;

inline LRESULT TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_NULL)
        messageLog.push_back({hwnd, message, wParam, lParam});
    if (message == WM_GETMINMAXINFO && requestedTrack.ptMinTrackSize.x) {
        auto* mmi = static_cast<MINMAXINFO*>(PointerFromLParam(lParam));
        mmi->ptMinTrackSize = requestedTrack.ptMinTrackSize;
        mmi->ptMaxTrackSize = requestedTrack.ptMaxTrackSize;
        return 0;
    }
    if (message == WM_CREATE) return createResult;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

inline constexpr char kTestClass[] = "Brindlox test window";

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = TestWindowProc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszMenuName = "Menu";
            wc.lpszClassName = kTestClass;
            ASSERT_TRUE(RegisterClass(&wc));
            registered = true;
        }
        SetMessageQueue(20);
        messageLog.clear();
        requestedTrack = {};
        createResult = 0;
        main_ = CreateWindow(kTestClass, "Test window", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 10, 10, 400,
                             375, 0, 0, 1, nullptr);
        ASSERT_NE(main_, 0);
        ShowWindow(main_, SW_SHOWNORMAL);
        QWidget* w = WidgetFromHwnd(main_);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // The program's loop is running before the user can type, and keys become
        // messages from its first GetMessage on.
        Pump();
    }
    void TearDown() override
    {
        if (IsWindow(main_)) DestroyWindow(main_);
        Pump();
    }

    HWND Child(const char* cls, DWORD style, int id = -1, const char* text = nullptr, int x = 10, int y = -1,
               int cx = 200, int cy = 25)
    {
        if (y < 0) y = nextY_;
        nextY_ = y + cy + 10;
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, main_,
                            static_cast<HMENU>(id), 1, nullptr);
    }

    // Runs the loop until a marker posted now comes back; dialogKeys passes every
    // message through IsDialogMessage(main_) first, as the program does.
    void Pump(bool dialogKeys = true)
    {
        ASSERT_TRUE(PostMessage(0, kSentinel, 0, 0));
        MSG msg{};
        while (GetMessage(&msg, 0, 0, 0)) {
            if (msg.message == kSentinel) return;
            if (dialogKeys && IsWindow(main_) && IsDialogMessage(main_, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        quitSeen_ = true;
        quitCode_ = msg.wParam;
    }

    HWND main_ = 0;
    int nextY_ = 10;
    bool quitSeen_ = false;
    WPARAM quitCode_ = 0;
};
