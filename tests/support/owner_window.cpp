/*
 * Makes a shown top-level window of a class registered once per process, and checks that a Qt
 * widget stands behind its handle. The destructor ends the window unless the test already has.
 */
#include "support/owner_window.h"

#include <gtest/gtest.h>

#include "platform/desktop/windowtable.h"

OwnerWindow::OwnerWindow(int width, int height)
{
    // A static, since registering the same class name a second time would fail.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Owner window";
        return RegisterClass(&wc) != FALSE;
    }();
    EXPECT_TRUE(registered);
    hwnd_ = CreateWindow("Owner window", "Owner", WS_CAPTION | WS_SYSMENU, 10, 10, width, height, 0, 0, 1,
                         nullptr);
    EXPECT_NE(widget(), nullptr);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
}

OwnerWindow::~OwnerWindow()
{
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

QWidget* OwnerWindow::widget() const { return WidgetFromHwnd(hwnd_); }
