// The seam between the layer's services and what provides them.  The desktop
// program runs on the Qt backend; a headless companion (or a test recorder)
// stands in by installing its own backend at start-up.  No toolkit type here.
#pragma once

#include "windows.h"

class Backend {
public:
    virtual ~Backend() = default;
    virtual int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = 0;
    virtual HCURSOR setCursor(HCURSOR cursor) = 0;
    virtual int getWindowText(HWND hwnd, LPSTR buffer, int size) = 0;
    virtual void setWindowText(HWND hwnd, LPCSTR text) = 0;
};

// The backend in use: the Qt backend unless another was installed.
Backend& CurrentBackend();
// Installs a backend (null puts the Qt backend back); returns the one it replaces.
Backend* UseBackend(Backend* backend);
// The Qt backend itself, for stand-ins that pass some calls on to it.
Backend& QtBackend();
