// The two commands of the menu bar: the About box and the help file.
#include "shell/shell.h"
#include "state/state.h"

void HandleAboutMenu(HWND hwnd)
{
    (void)hwnd;
    FARPROC proc = MakeProcInstance(ABOUTBOXPROC, hInst);
    if (DialogBox(hInst, "AboutBox", hWndMain, proc) == -1)
        MessageBox(0, "Couldn't create About Box dialog box!!!", "HandleAboutMenu", MB_OK);
    FreeProcInstance(proc);
}

BOOL ABOUTBOXPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    // OK sends IDOK; Escape and the close box send IDCANCEL.
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(hDlg, TRUE);
        return TRUE;
    }
    return FALSE;
}

void HandleHelpMenu(HWND hwnd)
{
    // A missing help file is the viewer's to report.
    WinHelp(hwnd, szHelpFileName, HELP_INDEX, 0);
}

void TranslateHelpKey(const MSG* lpMsg)
{
    if (lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_F1)
        SendMessage(hWndMain, WM_COMMAND, IDM_HELP, 0);
}
