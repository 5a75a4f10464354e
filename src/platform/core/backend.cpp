// The calls of windows.h that go through the backend seam, and the seam itself.
#include "platform/core/backend.h"

#include "platform/core/headless.h"

namespace {

// Routes message boxes, cursor changes, window text and beeps to whichever backend is installed,
// looked up afresh for each call, so a swap counts from the next call on. Null here stands for the
// built-in default, so the result of UseBackend can be handed straight back to it to restore the
// earlier state.
Backend* current = nullptr;

Backend& Default()
{
    // Built at first use, so it is ready even for a call made during static initialisation.
    static HeadlessBackend headless;
    return headless;
}

}  // namespace

Backend& CurrentBackend() { return current ? *current : Default(); }

Backend* UseBackend(Backend* backend)
{
    Backend* previous = current;
    current = backend;
    return previous;
}

int MessageBox(HWND hwndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    return CurrentBackend().messageBox(hwndOwner, lpText, lpCaption, uType);
}

HCURSOR LoadCursor(HINSTANCE, LPCSTR lpCursorName)
{
    if (lpCursorName == IDC_WAIT) return WAIT_CURSOR;
    if (lpCursorName == IDC_ARROW) return ARROW_CURSOR;
    return 0;
}

HCURSOR SetCursor(HCURSOR hCursor) { return CurrentBackend().setCursor(hCursor); }

int GetWindowText(HWND hwnd, LPSTR lpString, int nMaxCount)
{
    return CurrentBackend().getWindowText(hwnd, lpString, nMaxCount);
}

void SetWindowText(HWND hwnd, LPCSTR lpString) { CurrentBackend().setWindowText(hwnd, lpString); }

BOOL MessageBeep(UINT)
{
    CurrentBackend().beep();
    return TRUE;
}
