// Dialog-style keys (IsDialogMessage) and the keyboard focus.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "platform/desktop/dialog.h"
#include "platform/desktop/queue.h"
#include "platform/desktop/windowtable.h"

namespace {

// Gives a window dialog-style keys ahead of normal dispatch, and ties Qt's keyboard focus to
// window handles. IsDialogMessage accepts messages for hDlg or its descendants; it acts on Tab,
// Space, Enter and Escape itself and dispatches what it does not consume. The helpers answer from
// the window records and widgets which stops, buttons and edits are involved. OK and Cancel reach
// the window as WM_COMMAND only when it is of the dialog class.
bool IsWithin(HWND hwnd, HWND ancestor)
{
    for (const Window* w = FindWindowRecord(hwnd); w; w = FindWindowRecord(w->parent))
        if (w->hwnd == ancestor) return true;
    return false;
}

// Walks depth first, so tab order is the order of children, with a parent ahead of its own.
// Visibility is judged relative to top, which works even while top itself is hidden.
void CollectTabStops(const Window& w, const QWidget* top, std::vector<HWND>& out)
{
    for (HWND c : w.children) {
        const Window* child = FindWindowRecord(c);
        if (!child || !child->widget) continue;
        if ((child->style & WS_TABSTOP) && child->widget->isVisibleTo(top) && child->widget->isEnabled())
            out.push_back(c);
        CollectTabStops(*child, top, out);
    }
}

bool IsMultiLineEdit(HWND hwnd)
{
    const Window* w = FindWindowRecord(hwnd);
    return w && w->cls->kind == Kind::Edit && (w->style & ES_MULTILINE);
}

void Press(HWND button)
{
    if (auto* b = qobject_cast<QAbstractButton*>(WidgetFromHwnd(button))) b->click();
}

bool IsPushButton(HWND hwnd) { return qobject_cast<QPushButton*>(WidgetFromHwnd(hwnd)) != nullptr; }

}  // namespace

BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg)
{
    if (!lpMsg || !hDlg || !IsWithin(lpMsg->hwnd, hDlg)) return FALSE;
    const Window* dlg = FindWindowRecord(hDlg);
    const bool isDialog = dlg && SameClassName(dlg->cls->name, kDialogClassName);
    const HWND current = lpMsg->hwnd;
    const UINT message = lpMsg->message;
    // Other messages are dispatched here, and TRUE tells the caller not to dispatch them again.
    if (message != WM_KEYDOWN && message != WM_KEYUP) {
        DispatchMessage(lpMsg);
        return TRUE;
    }
    const QKeyEvent* key = PendingKeyEvent(lpMsg->lParam);
    const Qt::KeyboardModifiers mods = key ? key->modifiers() : Qt::NoModifier;
    bool consumed = false;
    switch (lpMsg->wParam) {
    case VK_TAB:
        if (mods & (Qt::ControlModifier | Qt::AltModifier)) break;
        consumed = true;
        // The release is consumed as well but moves nothing, so one press makes one step.
        if (message == WM_KEYDOWN) {
            std::vector<HWND> stops;
            CollectTabStops(*dlg, dlg->widget, stops);
            if (stops.empty()) break;
            const bool back = (mods & Qt::ShiftModifier) || (key && key->key() == Qt::Key_Backtab);
            const auto at = std::find(stops.begin(), stops.end(), current);
            size_t i;
            // From a window that is no stop, Tab starts at the first and Shift+Tab at the last.
            // Otherwise the index wraps: with three stops, back from 0 gives (0 + 2) % 3 = 2.
            // Adding size - 1 avoids an unsigned underflow.
            if (at == stops.end())
                i = back ? stops.size() - 1 : 0;
            else
                i = (static_cast<size_t>(at - stops.begin()) + (back ? stops.size() - 1 : 1)) % stops.size();
            if (QWidget* target = WidgetFromHwnd(stops[i])) {
                QWidget* window = target->window();
                window->activateWindow();
                // Styles show the focus only in a window marked as navigated by
                // keyboard, which Qt marks inside its own Tab handling alone.
                window->setAttribute(Qt::WA_KeyboardFocusChange);
                target->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                target->update();  // a lone stop keeps the focus it had
            }
        }
        break;
    case VK_SPACE:
        // Elsewhere the space goes on to the control, so an edit can still take it as text.
        if (KindOf(current) != Kind::Button || current == hDlg) break;
        consumed = true;
        if (message == WM_KEYDOWN) Press(current);
        break;
    case VK_RETURN:
        // Enter stays with a multi-line edit, which needs it for line breaks.
        if (IsMultiLineEdit(current)) break;
        consumed = true;
        if (message != WM_KEYDOWN) break;
        // Enter on a check box, as in any field, is the dialog's OK.
        if (current != hDlg && KindOf(current) == Kind::Button && IsPushButton(current)) {
            Press(current);
        } else if (isDialog) {
            SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(IDOK), 0);
        }
        break;
    case VK_ESCAPE:
        // Consumed in any window, though only a dialog gets the Cancel command.
        consumed = true;
        if (message == WM_KEYDOWN && isDialog)
            SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
        break;
    default: break;
    }
    // A key is either dropped or dispatched, never both.
    if (consumed)
        DropPendingKey(lpMsg->lParam);
    else
        DispatchMessage(lpMsg);
    return TRUE;
}

HWND GetFocus() { return OwningHwnd(QApplication::focusWidget()); }

HWND SetFocus(HWND hwnd)
{
    // Read before the focus moves, since this is the return value.
    const HWND previous = GetFocus();
    if (!hwnd) {
        if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
        return previous;
    }
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget) return 0;
    widget->window()->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return previous;
}
