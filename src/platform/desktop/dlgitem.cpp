// A dialog's controls by id, and enabling windows.
#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <cstring>

#include "platform/desktop/windowtable.h"

// Looks up a window's direct children by id and builds the text, check and message helpers on that
// lookup. If two children share an id, the first one wins. A helper whose id matches nothing sends
// no message and returns a zero, false or unchecked result. Enabling works on the handle's widget
// directly.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    const Window* dlg = FindWindowRecord(hDlg);
    if (!dlg) return 0;
    for (HWND h : dlg->children) {
        const Window* c = FindWindowRecord(h);
        // Ids travel as 16 bits: -1 and 0xFFFF are one id.
        if (c && static_cast<WORD>(c->id) == static_cast<WORD>(nIDDlgItem)) return h;
    }
    return 0;
}

void SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString)
{
    if (const HWND h = GetDlgItem(hDlg, nIDDlgItem)) SetWindowText(h, lpString);
}

int GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount)
{
    if (const HWND h = GetDlgItem(hDlg, nIDDlgItem)) return GetWindowText(h, lpString, nMaxCount);
    // Without a control the caller still gets a terminated, empty string, provided the buffer has
    // room for one character.
    if (lpString && nMaxCount > 0) lpString[0] = '\0';
    return 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND h = GetDlgItem(hDlg, nIDDlgItem);
    return h ? SendMessage(h, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck)
{
    const HWND h = GetDlgItem(hDlg, nIDButton);
    if (!h) return FALSE;
    SendMessage(h, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton)
{
    const HWND h = GetDlgItem(hDlg, nIDButton);
    return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

BOOL EnableWindow(HWND hwnd, BOOL bEnable)
{
    QWidget* widget = WidgetFromHwnd(hwnd);
    if (!widget) return FALSE;
    // The result is the state before the call: enabling a disabled window returns TRUE, and
    // enabling it again returns FALSE.
    const BOOL wasDisabled = widget->isEnabled() ? FALSE : TRUE;
    widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    const QWidget* widget = WidgetFromHwnd(hwnd);
    return widget && widget->isEnabled() ? TRUE : FALSE;
}
