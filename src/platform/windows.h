// The 16-bit Windows style API the program is written against (USER, KERNEL,
// GDI): our own layer over Qt Widgets, the heap and POSIX.  No toolkit type here.
//
// Implemented:
//  [x] window classes and windows, the "button", "static" and "edit" controls,
//      a class menu bar; WM_CREATE and WM_GETMINMAXINFO before CreateWindow
//      returns, -1 from WM_CREATE fails it; equal min and max track sizes fix
//      the size; sizes are outer sizes (the layer's own frame metrics).  The
//      white class brush paints the client area and static text on it is
//      dark, whatever the desktop theme; buttons and edits are the theme's.
//  [x] the application queue (SetMessageQueue), GetMessage, DispatchMessage,
//      IsDialogMessage (Tab, Shift+Tab among WS_TABSTOP controls in creation
//      order, the control reached showing the theme's keyboard focus; Space
//      and Enter press a focused button; Enter in a dialog sends IDOK, Escape
//      IDCANCEL)
//  [x] modal dialogs from the templates in res/, message boxes, the wait cursor,
//      MessageBeep, the help viewer (WinHelp, HELP_INDEX/QUIT)
//  [x] window text in Windows-1252, every non-zero byte given back as set (lone
//      CR and LF in a multi-line edit too); edits refuse, with a beep, what the
//      code page cannot hold and what goes past EM_LIMITTEXT (30000 bytes by
//      default; a line break typed with Enter is CR LF, two bytes)
//  [x] movable global memory of any size, locked for as long as it is held
//  [x] check boxes (BS_AUTOCHECKBOX: a click or Space toggles, BM_GETCHECK and
//      BM_SETCHECK), the default push button (BS_DEFPUSHBUTTON), disabled
//      windows (EnableWindow), and a dialog's controls by id (GetDlgItem and
//      the Dlg calls over it)
//  [x] PostMessage from any thread (see its contract below)
// Left out or simplified:
//  [ ] GetMessage ignores its window and range filters: every message is taken.
//  [ ] TranslateMessage makes no WM_CHAR: key events carry their text to the
//      control when the message is dispatched.
//  [ ] MakeProcInstance returns its argument; FreeProcInstance does nothing.
//  [ ] LoadIcon knows IDI_APPLICATION only, LoadCursor IDC_ARROW and IDC_WAIT,
//      GetStockObject WHITE_BRUSH only; anything else gives 0.
//  [ ] Pointers in messages (WM_CREATE, WM_GETMINMAXINFO) travel as 32-bit
//      tokens: PointerFromLParam turns one back while the message is handled.
//  [ ] The pointer types of window and dialog procedures are WNDPROCFN and
//      DLGPROCFN, since the program's own window procedure is called WNDPROC.
//  [ ] GlobalSize, IsWindow, GetFocus and PostMessage are not called by the
//      program: the layer's dialogs use them, and the tests check by them.
//      SetFocus puts the caret in the title at start.
#pragma once

#include <climits>  // PATH_MAX: the platform's path limit with its zero byte; sizes every path buffer
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- basic types

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t UINT;  // 16 bits, as on the platform
typedef uint16_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

// Handles are 16-bit values from the layer's own tables; 0 means none.
typedef uint16_t HANDLE;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HGLOBAL;
typedef HANDLE HCURSOR;
typedef HANDLE HICON;
typedef HANDLE HBRUSH;
typedef HANDLE HMENU;
typedef HANDLE HGDIOBJ;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELPARAM(lo, hi) ((LPARAM)(((DWORD)(WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))

struct POINT {
    int x;
    int y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Window and dialog procedures.  (The program's own window procedure is itself
// called WNDPROC, so the pointer types carry other names.)
typedef LRESULT (*WNDPROCFN)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROCFN)(HWND, UINT, WPARAM, LPARAM);
typedef DLGPROCFN FARPROC;

struct WNDCLASS {
    UINT style;
    WNDPROCFN lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// Messages that carry a pointer (WM_CREATE, WM_GETMINMAXINFO) carry it as a 32-bit
// token that stays valid while the message is being handled.
LPVOID PointerFromLParam(LPARAM lParam);

// ---------------------------------------------------------------- constants

// Messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;

// Button control messages (check boxes)
constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// Edit control messages
constexpr UINT EM_LIMITTEXT = WM_USER + 21;  // wParam: the most bytes the user may enter, 0 for the default

// Window styles
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x00000080;

// Class styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// Control styles
constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD BS_AUTOCHECKBOX = 0x00000003;
constexpr DWORD ES_LEFT = 0x00000000;
constexpr DWORD ES_MULTILINE = 0x00000004;
constexpr DWORD ES_UPPERCASE = 0x00000008;
constexpr DWORD SS_LEFT = 0x00000000;
constexpr DWORD SS_CENTER = 0x00000001;

// Button notification
constexpr WORD BN_CLICKED = 0;

constexpr int CW_USEDEFAULT = static_cast<int16_t>(0x8000);

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;

// Dialog results and ids
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Message boxes
constexpr UINT MB_OK = 0x0000;

// Stock resources
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
constexpr int WHITE_BRUSH = 0;

// Global memory
constexpr UINT GMEM_MOVEABLE = 0x0002;

// Help viewer
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;

// Virtual keys (the wParam of WM_KEYDOWN)
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_F1 = 0x70;

// ---------------------------------------------------------------- USER

BOOL RegisterClass(const WNDCLASS* lpWndClass);
HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
BOOL ShowWindow(HWND hwnd, int nCmdShow);
void UpdateWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Puts a message at the end of the loop's queue and returns at once.  On the
// loop's thread, FALSE when the queue (SetMessageQueue's size) is full.  From any
// other thread it is handed to the loop's thread and TRUE returned: a message
// that finds the queue full there is lost, so a thread posts only what a later
// message makes good (progress), and learns that its work ended from
// QueueWorkItem (workitem.h), whose message is never lost.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
BOOL SetMessageQueue(int cMsg);
BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL TranslateMessage(const MSG* lpMsg);
LONG DispatchMessage(const MSG* lpMsg);
BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
// A disabled window takes no input and is passed over by Tab; the focus leaves it.
BOOL EnableWindow(HWND hwnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hwnd);

// A dialog's control of this id, or 0.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
void SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
int GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount);
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT message, WPARAM wParam, LPARAM lParam);
// A check box's state, BST_CHECKED or BST_UNCHECKED; CheckDlgButton sets it
// without a notification.
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);

int GetWindowText(HWND hwnd, LPSTR lpString, int nMaxCount);
void SetWindowText(HWND hwnd, LPCSTR lpString);

int MessageBox(HWND hwndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Sounds the desktop's bell; uType is not looked at.
BOOL MessageBeep(UINT uType);

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
HCURSOR SetCursor(HCURSOR hCursor);
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);

int DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hwndParent, DLGPROCFN lpDialogFunc);
void EndDialog(HWND hDlg, int nResult);

BOOL WinHelp(HWND hwndMain, LPCSTR lpszHelp, UINT uCommand, DWORD dwData);

// ---------------------------------------------------------------- KERNEL

// The flags are ignored: the program asks only for GMEM_MOVEABLE, which a block
// that never moves serves.  A new block's bytes are undefined.
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);
// Shrinks a block, locked or not, where it lies; 0 (the block unchanged) for a
// larger size, which the program never asks for.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags);
DWORD GlobalSize(HGLOBAL hMem);

int GetModuleFileName(HINSTANCE hInstance, LPSTR lpFilename, int nSize);
LPSTR lstrcat(LPSTR lpString1, LPCSTR lpString2);

FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE hInstance);
void FreeProcInstance(FARPROC lpProc);

// ---------------------------------------------------------------- GDI

HGDIOBJ GetStockObject(int fnObject);

// ---------------------------------------------------------------- entry point

// The program's entry point, called by the layer's main once the toolkit is up.
int WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);
