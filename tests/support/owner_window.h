// A real top-level window of a class of our own, to own the boxes, dialogs and
// controls under test.  It goes, with everything in it, at the end of its scope.
#pragma once

#include "platform/windows.h"

class QWidget;

class OwnerWindow {
public:
    explicit OwnerWindow(int width = 300, int height = 200);
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    QWidget* widget() const;

private:
    HWND hwnd_ = 0;
};
