// Window classes and windows: registering, creating (WM_GETMINMAXINFO and
// WM_CREATE before CreateWindow returns), showing, destroying, and sending
// messages to their procedures.
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>

#include "platform/commctrl.h"
#include "platform/desktop/controls.h"
#include "platform/desktop/frame.h"
#include "platform/desktop/queue.h"
#include "platform/desktop/resource.h"
#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"

namespace {

// How long UpdateWindow waits for the window manager to show a new window.
constexpr int kFirstShowWaitMs = 2000;

QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(800, 600);
}

// Returns false for an unknown handle and for a window already being destroyed, so DestroyWindow
// from inside the window's own WM_DESTROY handler changes nothing. root marks a window whose
// widget must go here; a child's widget goes with that of the window above it.
bool DestroyTree(HWND hwnd, bool root)
{
    Window* w = FindWindowRecord(hwnd);
    if (!w || w->destroying) return false;
    w->destroying = true;

    // Owned windows go first, then the window itself hears WM_DESTROY, then its children.
    std::vector<HWND> owned;
    // Collected before any is destroyed, since each DestroyTree erases from the very map walked
    // here.
    for (const auto& [h, other] : Windows().windows)
        if (other->owner == hwnd) owned.push_back(h);
    for (HWND h : owned) DestroyTree(h, true);

    SendMessage(hwnd, WM_DESTROY, 0, 0);
    w = FindWindowRecord(hwnd);
    // The record is still there: the destroying flag turns away a nested call that would erase it.
    // The list is copied because each child takes itself out of w->children.
    const std::vector<HWND> children = w->children;
    for (HWND c : children) DestroyTree(c, false);

    if (Window* parent = FindWindowRecord(w->parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    }
    QPointer<QWidget> widget = w->widget;
    Windows().hwndOfWidget.remove(w->widget.data());
    Windows().hwndOfWidget.remove(w->client.data());
    Windows().windows.erase(hwnd);

    if (root && widget) {
        widget->hide();
        // Inside an event handler the widget may be the one whose code is running, so its deletion
        // waits for GetMessage, which sends the deferred deletes. The hide() above takes it off
        // the screen at once in either case.
        if (Windows().eventDepth > 0)
            widget->deleteLater();
        else
            delete widget.data();
    }
    return true;
}

// The standard controls' classes, there before any class of the program's own.
void RegisterControlClasses()
{
    auto& classes = Windows().classes;
    if (!classes.empty()) return;
    const struct {
        const char* name;
        Kind kind;
        WNDPROCFN proc;
    } controls[] = {{"button", Kind::Button, ButtonWindowProc},
                    {"static", Kind::Static, DefWindowProc},
                    {"edit", Kind::Edit, EditWindowProc},
                    {PROGRESS_CLASS, Kind::Progress, ProgressWindowProc}};
    // Each ClassInfo has its own allocation, so the cls pointers held by windows stay good while
    // the list grows.
    for (const auto& c : controls)
        classes.push_back(
            std::make_unique<ClassInfo>(ClassInfo{c.name, c.kind, c.proc, 0, 0, std::string()}));
}

}  // namespace

BOOL RegisterClass(const WNDCLASS* wc)
{
    RegisterControlClasses();
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return FALSE;
    if (FindClass(wc->lpszClassName)) return FALSE;
    Windows().classes.push_back(std::make_unique<ClassInfo>(
        ClassInfo{wc->lpszClassName, Kind::Frame, wc->lpfnWndProc, wc->hbrBackground, wc->hIcon,
                  wc->lpszMenuName ? wc->lpszMenuName : ""}));
    return TRUE;
}

// The record enters the table before any message is sent, since SendMessage finds the procedure
// through it. A handler may destroy the window, so the table is asked again after each message
// before the window is touched.
HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    RegisterControlClasses();
    const ClassInfo* cls = FindClass(lpClassName);
    if (!cls) return 0;
    const bool child = (dwStyle & WS_CHILD) != 0;
    Window* parent = FindWindowRecord(hWndParent);
    if (child && !parent) return 0;
    const HWND hwnd = AllocateHandle();
    if (!hwnd) return 0;

    auto record = std::make_unique<Window>();
    // w stays valid when record moves into the table: the pointer moves, not the Window.
    Window& w = *record;
    w.hwnd = hwnd;
    w.cls = cls;
    w.style = dwStyle;
    const QString text = DecodeCp1252(lpWindowName ? lpWindowName : "");

    if (child) {
        w.parent = hWndParent;
        w.id = hMenu;
        QWidget* host = parent->client ? parent->client.data() : parent->widget.data();
        w.widget = MakeControl(w, text, host);
        w.widget->setGeometry(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y,
                              nWidth == CW_USEDEFAULT ? 0 : nWidth, nHeight == CW_USEDEFAULT ? 0 : nHeight);
        Windows().hwndOfWidget.insert(w.widget, hwnd);
        Windows().windows[hwnd] = std::move(record);
        parent->children.push_back(hwnd);
        if (cls->kind == Kind::Static || cls->kind == Kind::Edit) LabelEdits(*parent);
        if (cls->kind == Kind::Edit) SetControlText(w, text);
    } else {
        w.owner = parent ? hWndParent : 0;
        Qt::WindowFlags flags = (dwStyle & WS_POPUP) ? Qt::Dialog : Qt::Window;
        // CustomizeWindowHint turns off Qt's default decorations and leaves those named here: a
        // captioned WS_POPUP with WS_SYSMENU becomes a dialog with title, system menu and close
        // button. The maximize button waits until the size limits are known.
        flags |= Qt::CustomizeWindowHint;
        flags |= HasCaption(dwStyle) ? Qt::WindowTitleHint : Qt::FramelessWindowHint;
        if (dwStyle & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (dwStyle & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        auto* frame = new FrameWidget(TopWidgetOf(w.owner), flags);
        frame->hwnd = hwnd;
        frame->setWindowTitle(text);
        auto* client = new ClientWidget(frame);
        PaintBackground(client, cls->background);
        frame->client = client;
        std::vector<MenuItemResource> items;
        if (!cls->menu.empty() && FindMenuResource(cls->menu.c_str(), items)) {
            // The menu bar is always the window's own, since the window's size counts
            // on it.  Said before one is made, Qt does not ask the desktop over the
            // session bus whether it offers a global one, a wait before the window shows.
            QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
            frame->menuBar = new QMenuBar(frame);
            frame->menuBar->setNativeMenuBar(false);
            for (const MenuItemResource& item : items) {
                QAction* action = frame->menuBar->addAction(DecodeCp1252(item.text.c_str()));
                const WPARAM id = static_cast<WPARAM>(item.id);
                // The handle is captured, not the record: SendMessage looks it up and does nothing
                // for a window gone by then.
                QObject::connect(action, &QAction::triggered, frame, [hwnd, id] {
                    EventScope scope;
                    SendMessage(hwnd, WM_COMMAND, id, 0);
                });
            }
            frame->menuHeight = frame->menuBar->sizeHint().height();
        }
        w.widget = frame;
        w.client = frame->client;
        Windows().hwndOfWidget.insert(frame, hwnd);
        Windows().hwndOfWidget.insert(frame->client, hwnd);
        Windows().windows[hwnd] = std::move(record);

        const QSize screen = ScreenSize();
        const int f = FrameSize(dwStyle);
        MINMAXINFO mmi{};
        // These are proposals the procedure may change. The maximum puts the frame's edges just
        // off the screen: with f at 4 and 800 x 600 available, it is 808 x 608 at -4, -4.
        mmi.ptMaxSize = {screen.width() + 2 * f, screen.height() + 2 * f};
        mmi.ptMaxPosition = {-f, -f};
        mmi.ptMinTrackSize = {100, 2 * f + (HasCaption(dwStyle) ? kCaptionHeight : 0) + 6};
        mmi.ptMaxTrackSize = mmi.ptMaxSize;
        {
            PointerToken token(&mmi);
            SendMessage(hwnd, WM_GETMINMAXINFO, 0, token.value());
        }
        if (!FindWindowRecord(hwnd)) return 0;
        // A default width decides both sides, and nHeight is then ignored: with 800 x 600
        // available the window starts from 600 x 450.
        QSize outer(nWidth == CW_USEDEFAULT ? screen.width() * 3 / 4 : nWidth,
                    nWidth == CW_USEDEFAULT ? screen.height() * 3 / 4 : nHeight);
        // The maximum is applied last, so it wins over a larger minimum.
        outer = outer.expandedTo({mmi.ptMinTrackSize.x, mmi.ptMinTrackSize.y})
                    .boundedTo({mmi.ptMaxTrackSize.x, mmi.ptMaxTrackSize.y});
        const bool menu = frame->menuBar != nullptr;
        // The frame widget holds the menu bar as well as the client area, so the menu's height is
        // added to each client size.
        const QSize extra(0, frame->menuHeight);
        const QSize minimum = ClientSize(dwStyle, menu, {mmi.ptMinTrackSize.x, mmi.ptMinTrackSize.y}) + extra;
        const QSize maximum = ClientSize(dwStyle, menu, {mmi.ptMaxTrackSize.x, mmi.ptMaxTrackSize.y}) + extra;
        const bool fixed = minimum == maximum;
        // Equal limits leave nothing to maximize to, so the button is left out. Changing a flag
        // hides a widget already shown, so this comes before show().
        if ((dwStyle & WS_MAXIMIZEBOX) && !fixed) frame->setWindowFlag(Qt::WindowMaximizeButtonHint);
        frame->setMinimumSize(minimum);
        frame->setMaximumSize(maximum);
        frame->resize(ClientSize(dwStyle, menu, outer) + extra);
        if (x != CW_USEDEFAULT) frame->move(x, y);
    }

    // The fields run height before width and y before x. They carry the arguments as given,
    // CW_USEDEFAULT included, not the size worked out above.
    CREATESTRUCT cs{
        lpParam,      hInstance,   hMenu, hWndParent, nHeight, nWidth, y, x, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, 0};
    LRESULT created;
    {
        PointerToken token(&cs);
        created = SendMessage(hwnd, WM_CREATE, 0, token.value());
    }
    if (!FindWindowRecord(hwnd)) return 0;
    // Only -1 refuses the window, which then still goes through WM_DESTROY.
    if (created == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (QWidget* widget = WidgetFromHwnd(hwnd)) {
        // Qt shows a child along with its parent unless it was hidden explicitly, so a child
        // without WS_VISIBLE needs the call with false. A top-level window stays hidden until
        // show().
        if (child)
            widget->setVisible((dwStyle & WS_VISIBLE) != 0);
        else if (dwStyle & WS_VISIBLE)
            widget->show();
    }
    return hwnd;
}

BOOL ShowWindow(HWND hwnd, int nCmdShow)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget) return FALSE;
    // The result is the state before the call, not success. Qt counts a child as visible only
    // while its parents are, so a control in a hidden window gives FALSE.
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE)
        widget->hide();
    else if (!widget->isWindow())
        widget->show();
    else if (nCmdShow == SW_SHOWMINIMIZED)
        widget->showMinimized();
    else if (nCmdShow == SW_SHOWNORMAL)
        widget->showNormal();
    else
        widget->show();
    return wasVisible;
}

void UpdateWindow(HWND hwnd)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget || !widget->isVisible()) return;
    // On the platform a window shown is placed and on the screen at once, and what
    // the program does next (a box over the window, for a file named at start) is
    // placed from where the window is.  Here the window manager places and maps a
    // new window in its own time: its first paint waits for that, bounded for a
    // window the manager never shows (one started on another desktop).
    if (auto* frame = dynamic_cast<FrameWidget*>(widget)) AwaitFirstShown(frame, kFirstShowWaitMs);
    widget->repaint();
}

// root is true for a child too, as its widget must go while its parent's stays.
BOOL DestroyWindow(HWND hwnd) { return DestroyTree(hwnd, true) ? TRUE : FALSE; }

// Still TRUE during WM_DESTROY, as the record is erased only afterwards.
BOOL IsWindow(HWND hwnd) { return FindWindowRecord(hwnd) ? TRUE : FALSE; }

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // lParam is the token of the saved key event. A procedure that does not pass the key on to
    // here keeps it from the widget, and DispatchMessage then drops the event.
    case WM_KEYDOWN:
    case WM_KEYUP: DeliverKey(lParam); return 0;
    default: return 0;
    }
}

// Calls the procedure directly, past the queue; an unknown handle gives 0. w is not used after the
// call, which may destroy the window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Window* w = FindWindowRecord(hwnd);
    if (!w) return 0;
    return w->cls->proc(hwnd, message, wParam, lParam);
}

// The pointer itself is compared, not the text it points to.
HICON LoadIcon(HINSTANCE, LPCSTR lpIconName) { return lpIconName == IDI_APPLICATION ? kApplicationIcon : 0; }

HGDIOBJ GetStockObject(int fnObject) { return fnObject == WHITE_BRUSH ? kWhiteBrush : 0; }
