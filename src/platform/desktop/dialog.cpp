// Modal dialogs built from the templates in res/, and procedure instances.
#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <map>
#include <utility>
#include <vector>

#include "platform/desktop/dialog.h"
#include "platform/desktop/frame.h"
#include "platform/desktop/queue.h"
#include "platform/desktop/resource.h"
#include "platform/desktop/windowtable.h"

const char kDialogClassName[] = "#dialog";

namespace {

struct DialogState {
    DLGPROCFN proc = nullptr;
    bool ended = false;
    int result = 0;
};

std::map<HWND, DialogState> dialogs;
// The dialog being built: its procedure hears WM_CREATE and friends before
// CreateWindow has returned its handle.
DLGPROCFN procInCreation = nullptr;

// A dialog's window procedure: the dialog procedure first, then the default
// handling (the close box means Cancel).
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto it = dialogs.find(hwnd);
    DLGPROCFN proc = it != dialogs.end() ? it->second.proc : procInCreation;
    if (proc && proc(hwnd, message, wParam, lParam)) return TRUE;
    if (message == WM_CLOSE) {
        SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void RegisterDialogClass()
{
    static bool registered = false;
    if (registered) return;
    WNDCLASS wc{};
    wc.lpfnWndProc = DialogWindowProc;
    wc.lpszClassName = kDialogClassName;
    registered = RegisterClass(&wc) != FALSE;
}

}  // namespace

int DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hwndParent, DLGPROCFN lpDialogFunc)
{
    DialogResource res;
    if (!lpTemplateName || !FindDialogResource(lpTemplateName, res)) return -1;
    RegisterDialogClass();

    // Dialog units: a quarter of the font's average character width across, an
    // eighth of its height down.
    const QFontMetrics fm(QApplication::font());
    const int baseX = fm.averageCharWidth();
    const int baseY = fm.height();
    const auto px = [&](int du) { return du * baseX / 4; };
    const auto py = [&](int du) { return du * baseY / 8; };

    int width = px(res.cx), height = py(res.cy);
    const DWORD style = res.style & ~WS_VISIBLE;
    AdjustWindowSize(style, false, width, height);
    QPoint at(px(res.x), py(res.y));
    if (QWidget* owner = WidgetFromHwnd(hwndParent)) at = owner->window()->mapToGlobal(at);

    procInCreation = lpDialogFunc;
    const HWND hDlg = CreateWindow(kDialogClassName, res.caption.c_str(), style, at.x(), at.y(), width,
                                   height, hwndParent, 0, hInstance, nullptr);
    procInCreation = nullptr;
    if (!hDlg) return -1;
    dialogs[hDlg].proc = lpDialogFunc;
    QWidget* window = WidgetFromHwnd(hDlg);
    window->setWindowModality(Qt::ApplicationModal);
    window->setFixedSize(window->size());

    std::vector<std::pair<HWND, DWORD>> controls;
    for (const ControlResource& c : res.controls)
        controls.emplace_back(
            CreateWindow(c.className.c_str(), c.text.c_str(), c.style | WS_CHILD, px(c.x), py(c.y), px(c.cx),
                         py(c.cy), hDlg, static_cast<HMENU>(c.id), hInstance, nullptr),
            c.style);

    const BOOL defaultFocus = lpDialogFunc ? lpDialogFunc(hDlg, WM_INITDIALOG, 0, 0) : TRUE;
    if (!IsWindow(hDlg)) {
        dialogs.erase(hDlg);
        return -1;
    }
    if (res.style & WS_VISIBLE) ShowWindow(hDlg, SW_SHOW);
    // The first tab stop takes the focus, unless the procedure put it elsewhere
    // itself: in a window not yet shown, that is the window's own focus child.
    const QWidget* focused = window->focusWidget() ? window->focusWidget() : WidgetFromHwnd(GetFocus());
    if (defaultFocus || !focused || focused->window() != window || focused == window) {
        for (const auto& [h, controlStyle] : controls) {
            const QWidget* w = WidgetFromHwnd(h);
            if (w && (controlStyle & WS_TABSTOP) && w->isVisibleTo(window) && w->isEnabled()) {
                SetFocus(h);
                break;
            }
        }
    }

    MSG msg{};
    DialogState* state = &dialogs[hDlg];
    while (!state->ended && IsWindow(hDlg)) {
        if (!GetMessage(&msg, 0, 0, 0)) {
            // The outer loop must still see the quit.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessage(hDlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        state = &dialogs[hDlg];
    }
    const int result = state->ended ? state->result : 0;
    dialogs.erase(hDlg);
    if (IsWindow(hDlg)) DestroyWindow(hDlg);
    if (QWidget* owner = WidgetFromHwnd(hwndParent)) owner->window()->activateWindow();
    return result;
}

void EndDialog(HWND hDlg, int nResult)
{
    auto it = dialogs.find(hDlg);
    if (it == dialogs.end()) return;
    it->second.ended = true;
    it->second.result = nResult;
    WakeMessageLoop(hDlg);  // the dialog's loop may be waiting in GetMessage
}

// Every copy is its own process with one data segment: the procedure itself serves.
FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE) { return lpProc; }

void FreeProcInstance(FARPROC) {}
