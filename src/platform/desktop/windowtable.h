// The window table: every window and window class the layer knows, by 16-bit
// handle and by name, with the widgets behind them.  Internal to the desktop part.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows.h"

enum class Kind { Frame, Button, Static, Edit, Progress };

struct ClassInfo {
    std::string name;
    Kind kind;
    WNDPROCFN proc;
    HBRUSH background;
    HICON icon;
    std::string menu;
};

struct Window {
    HWND hwnd = 0;
    const ClassInfo* cls = nullptr;
    DWORD style = 0;
    HWND parent = 0;  // for children
    HWND owner = 0;   // for owned top-level windows
    int id = 0;
    QPointer<QWidget> widget;    // the outer widget
    QPointer<QWidget> client;    // where children go (frames only)
    std::vector<HWND> children;  // in creation order
    bool destroying = false;
};

struct WindowTable {
    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    QHash<const QWidget*, HWND> hwndOfWidget;
    HWND nextHandle = 1;
    int eventDepth = 0;  // > 0 while a Qt event handler of ours runs
    std::map<LPARAM, void*> pointerTokens;
    LPARAM nextPointerToken = 1;
};

WindowTable& Windows();

// The record of a window, or null.
Window* FindWindowRecord(HWND hwnd);
// Class names compare without regard to case, as on the platform.
bool SameClassName(const std::string& a, const char* b);
const ClassInfo* FindClass(const char* name);
// A free handle, or 0 when all are taken.
HWND AllocateHandle();

// The widget behind a window handle, or null.
QWidget* WidgetFromHwnd(HWND hwnd);
// The handle of a widget created by CreateWindow or DialogBox, or 0.
HWND HwndFromWidget(const QWidget* widget);
// The window a widget belongs to: itself or its nearest ancestor with a handle,
// within one top-level window.  Menu bars handle their own keys: 0.
HWND OwningHwnd(const QWidget* widget);
// The top-level widget of the window hwnd belongs to, or null.
QWidget* TopWidgetOf(HWND hwnd);
Kind KindOf(HWND hwnd);

// While a Qt handler of ours runs, a widget must not be deleted under it.
struct EventScope {
    EventScope() { ++Windows().eventDepth; }
    ~EventScope() { --Windows().eventDepth; }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
};

// A 32-bit token standing for a pointer while a message that carries it is handled.
class PointerToken {
public:
    explicit PointerToken(void* p);
    ~PointerToken();
    PointerToken(const PointerToken&) = delete;
    PointerToken& operator=(const PointerToken&) = delete;
    LPARAM value() const { return token_; }

private:
    LPARAM token_;
};
