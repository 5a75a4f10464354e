// The seam between the layer's user-facing services (message boxes, the cursor,
// window text, the bell) and what provides them.  The desktop program installs the Qt
// backend at start-up; the companion, the fuzzers and the tests install the
// display-less one or a stand-in of their own.  No toolkit type here.
//
// Threads: the backend and the windows.h calls over it (MessageBox, SetCursor,
// GetWindowText, SetWindowText, MessageBeep) belong to the thread that runs the
// program's message loop, the main thread: the Qt backend works on widgets, and
// no backend locks anything.  The layer's own threads (the sound player's) never
// call them.  UseBackend is called on that thread too; a backend it replaces
// may still be inside a call (a box's own loop runs timers), so it is destroyed
// only once that call has returned.
#pragma once

#include "platform/windows.h"

class Backend {
public:
    virtual ~Backend() = default;
    // Shows text (Windows-1252, line feeds kept) with one OK button and returns
    // IDOK once it is dismissed; a null caption means the default, "Error".
    virtual int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = 0;
    // Shows cursor (from LoadCursor) and returns the one that was showing.
    virtual HCURSOR setCursor(HCURSOR cursor) = 0;
    // At most size - 1 bytes of the window's text and a zero byte; the count copied.
    virtual int getWindowText(HWND hwnd, LPSTR buffer, int size) = 0;
    virtual void setWindowText(HWND hwnd, LPCSTR text) = 0;
    // Sounds the desktop's bell (an edit that refuses input, MessageBeep).
    virtual void beep() = 0;
};

// Passes every call on to a target, so a stand-in overrides only what it changes.
class ForwardingBackend : public Backend {
public:
    explicit ForwardingBackend(Backend& target) : target_(target) {}
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        return target_.messageBox(owner, text, caption, type);
    }
    HCURSOR setCursor(HCURSOR cursor) override { return target_.setCursor(cursor); }
    int getWindowText(HWND hwnd, LPSTR buffer, int size) override
    {
        return target_.getWindowText(hwnd, buffer, size);
    }
    void setWindowText(HWND hwnd, LPCSTR text) override { target_.setWindowText(hwnd, text); }
    void beep() override { target_.beep(); }

private:
    Backend& target_;
};

// The backend in use: the last one installed, or the display-less backend when
// none has been.
Backend& CurrentBackend();
// Installs a backend (null puts the display-less one back); returns the one it
// replaces, null if that was the display-less default.
Backend* UseBackend(Backend* backend);

// Cursor handles that LoadCursor gives and every backend understands.
constexpr HCURSOR ARROW_CURSOR = 1;
constexpr HCURSOR WAIT_CURSOR = 2;
