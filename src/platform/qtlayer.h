// Internals shared by the layer's Qt-based parts (and its tests).  Never included
// by the system code.
#pragma once

#include "windows.h"

class QWidget;
class QString;
class QByteArray;
class QChar;

// The widget behind a window handle, or null.
QWidget* WidgetFromHwnd(HWND hwnd);
// The handle of a widget created by CreateWindow or DialogBox, or 0.
HWND HwndFromWidget(const QWidget* widget);

// Text at the 8-bit boundary is Windows-1252.
QString DecodeCp1252(const char* bytes, int length = -1);
// Every character the code page cannot hold makes this fail (returns false).
bool EncodeCp1252(const QString& text, QByteArray& out);
bool IsCp1252(QChar c);

// The Qt backend's window text and message boxes.
int QtGetWindowText(HWND hwnd, LPSTR buffer, int size);
void QtSetWindowText(HWND hwnd, LPCSTR text);
int QtMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HCURSOR QtSetCursor(HCURSOR cursor);

// ---------------------------------------------------------------- window system internals
// (window.cpp, dialog.cpp, resource.cpp, cp1252.cpp and their tests)
#include <string>
#include <vector>

// EncodeCp1252 leaves out of `out` the characters it refuses.
// The capital of a character within the code page; the character itself when the
// capital is not in it (or there is none), so 'ÿ' becomes 'Ÿ' but 'ß' and 'µ' stay.
QChar ToUpperCp1252(QChar c);
// Drops what the code page cannot hold, capitalising the rest if asked.
QString FilterCp1252(const QString& text, bool uppercase);

// Resources compiled in from res/*.rc, looked up by name.  Texts are Windows-1252.
struct MenuItemResource {
    std::string text;
    int id;
};
struct ControlResource {
    std::string text;
    int id;
    std::string className;
    DWORD style;
    int x, y, cx, cy;  // dialog units
};
struct DialogResource {
    std::string caption;
    DWORD style;
    int x, y, cx, cy;  // dialog units
    std::vector<ControlResource> controls;
};
bool FindMenuResource(const char* name, std::vector<MenuItemResource>& items);
bool FindDialogResource(const char* name, DialogResource& dialog);

// The outer size of a top-level window whose client area is width x height.
void QtAdjustWindowSize(DWORD style, bool hasMenu, int& width, int& height);
// Windows of this class get a dialog's Escape and Enter from IsDialogMessage.
extern const char kDialogClassName[];
// Wakes a waiting GetMessage with a WM_NULL for hwnd (outside the posted limit).
void QtWakeMessageLoop(HWND hwnd);
