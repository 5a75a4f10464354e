// The window table and the 32-bit tokens for pointers carried by messages.
#include "platform/desktop/windowtable.h"

#include <strings.h>
#include <QMenuBar>

#include <cstring>

WindowTable& Windows()
{
    static WindowTable table;
    return table;
}

Window* FindWindowRecord(HWND hwnd)
{
    auto& windows = Windows().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// Comparing lengths first keeps a mere prefix from matching; a null name matches nothing.
bool SameClassName(const std::string& a, const char* b)
{
    return b && a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

const ClassInfo* FindClass(const char* name)
{
    for (const auto& c : Windows().classes)
        if (SameClassName(c->name, name)) return c.get();
    return nullptr;
}

// Handles are given out in turn and wrap from 0xFFFF to 1, since 0 means no window. A freed handle
// is thus not reused until the counter comes round again. The loop tries each of the 65535 values
// once.
HWND AllocateHandle()
{
    WindowTable& t = Windows();
    for (int tries = 0; tries < 0xFFFF; ++tries) {
        const HWND h = t.nextHandle;
        t.nextHandle = static_cast<HWND>(t.nextHandle == 0xFFFF ? 1 : t.nextHandle + 1);
        if (!t.windows.count(h)) return h;
    }
    return 0;
}

QWidget* WidgetFromHwnd(HWND hwnd)
{
    const Window* w = FindWindowRecord(hwnd);
    return w ? w->widget.data() : nullptr;
}

HWND HwndFromWidget(const QWidget* widget) { return widget ? Windows().hwndOfWidget.value(widget, 0) : 0; }

HWND OwningHwnd(const QWidget* w)
{
    const auto& map = Windows().hwndOfWidget;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        // Checked before the parents, or the walk would reach the frame and return its handle.
        if (qobject_cast<const QMenuBar*>(p)) return 0;
        auto it = map.constFind(p);
        if (it != map.constEnd()) return it.value();
        // Stops at a top-level widget without a handle, such as a message box, instead of going on
        // to the window it belongs to.
        if (p->isWindow()) return 0;
    }
    return 0;
}

QWidget* TopWidgetOf(HWND hwnd)
{
    const Window* w = FindWindowRecord(hwnd);
    return w && w->widget ? w->widget->window() : nullptr;
}

Kind KindOf(HWND hwnd)
{
    const Window* w = FindWindowRecord(hwnd);
    return w ? w->cls->kind : Kind::Frame;
}

// Skips 0 and tokens still in use, so nested messages each carry their own.
PointerToken::PointerToken(void* p)
{
    WindowTable& t = Windows();
    while (t.nextPointerToken == 0 || t.pointerTokens.count(t.nextPointerToken)) ++t.nextPointerToken;
    token_ = t.nextPointerToken++;
    t.pointerTokens[token_] = p;
}

PointerToken::~PointerToken() { Windows().pointerTokens.erase(token_); }

// A token kept after its message has ended gives null, not a stale pointer.
LPVOID PointerFromLParam(LPARAM lParam)
{
    const auto& tokens = Windows().pointerTokens;
    auto it = tokens.find(lParam);
    return it == tokens.end() ? nullptr : it->second;
}
