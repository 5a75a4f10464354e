/*
 * Sends the Windows-style calls for message boxes, the cursor and window text to whichever backend
 * is in use. Each free function asks CurrentBackend() anew, so a change made with UseBackend()
 * takes effect at the next call. Until one is set, the Qt backend answers.
 */
#include "backend.h"

#include "qtlayer.h"

namespace {

class QtWidgetsBackend final : public Backend {
public:
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        return QtMessageBox(owner, text, caption, type);
    }
    HCURSOR setCursor(HCURSOR cursor) override { return QtSetCursor(cursor); }
    int getWindowText(HWND hwnd, LPSTR buffer, int size) override
    {
        return QtGetWindowText(hwnd, buffer, size);
    }
    void setWindowText(HWND hwnd, LPCSTR text) override { QtSetWindowText(hwnd, text); }
};

QtWidgetsBackend qtBackend;
Backend* current = nullptr;

}  // namespace

Backend& QtBackend() { return qtBackend; }

Backend& CurrentBackend() { return current ? *current : qtBackend; }

// Returns the pointer replaced, null if none was set, so that handing it back restores the earlier
// state. The backend is not owned and must outlive its use.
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

HCURSOR SetCursor(HCURSOR hCursor) { return CurrentBackend().setCursor(hCursor); }

int GetWindowText(HWND hwnd, LPSTR lpString, int nMaxCount)
{
    return CurrentBackend().getWindowText(hwnd, lpString, nMaxCount);
}

void SetWindowText(HWND hwnd, LPCSTR lpString) { CurrentBackend().setWindowText(hwnd, lpString); }
