// Start-up, the main window and its controls, and the orderly end.
#include <cstring>

#include "puzzle/puzzle.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// The help file looked for in the executable's directory.
constexpr char szHelpName[] = "brindlox.hlp";

constexpr int MAIN_WIDTH = 400;
constexpr int MAIN_HEIGHT = 375;

struct ControlDef {
    LPCSTR lpszClass;
    LPCSTR lpszText;
    DWORD dwStyle;
    int x, y, cx, cy;
    int id;
    HWND* phwnd;
};

constexpr DWORD BUTTON_STYLE = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON;

// Creation order is the Tab order.
const ControlDef aControls[] = {
    {"button", "Play", BUTTON_STYLE, 140, 270, 120, 25, ID_PLAY, &hPlayButton},
    {"button", "Load Puzzle", BUTTON_STYLE, 60, 200, 120, 25, ID_LOADPUZZLE, &hLoadPuzzleButton},
    {"button", "Load WAV", BUTTON_STYLE, 220, 200, 120, 25, ID_LOADWAV, &hLoadWavButton},
    {"button", "Save WAV", BUTTON_STYLE, 220, 235, 120, 25, ID_SAVEWAV, &hSaveWavButton},
    {"button", "Save Puzzle", BUTTON_STYLE, 60, 235, 120, 25, ID_SAVEPUZZLE, &hSavePuzzleButton},
    {"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_LEFT, 40, 35, 320, 25,
     -1, &hTitleEdit},
    {"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_MULTILINE | ES_UPPERCASE,
     40, 105, 320, 75, -1, &hQuoteEdit},
    {"static", "Puzzle Title", WS_CHILD | WS_VISIBLE | SS_CENTER, 40, 10, 320, 25, -1, &hTitleLabel},
    {"static", "Puzzle Quote", WS_CHILD | WS_VISIBLE | SS_CENTER, 40, 80, 320, 25, -1, &hQuoteLabel},
};

}  // namespace

int WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow)
{
    MSG msg{};

    if (!hPrevInstance && !Register(hInstance)) return 0;

    SetMessageQueue(20);

    hWndMain = Create(hInstance, nCmdShow);
    if (!hWndMain) return 0;

    // The command line is one file to open, or nothing.
    if (lpszCmdLine && *lpszCmdLine) OpenDroppedFile(hWndMain, lpszCmdLine);

    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateHelpKey(&msg);
        if (!IsDialogMessage(hWndMain, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return msg.wParam;
}

BOOL Register(HINSTANCE hInstance)
{
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(0, IDI_APPLICATION);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = "Menu";
    wc.lpszClassName = szAppName;
    return RegisterClass(&wc);
}

HWND Create(HINSTANCE hInstance, int nCmdShow)
{
    hInst = hInstance;

    // No maximize box: the window keeps one size.
    HWND hwnd =
        CreateWindow(szAppName, szAppName, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, hInstance, nullptr);
    if (hwnd) {
        ShowWindow(hwnd, nCmdShow);
        UpdateWindow(hwnd);
        // What the user types first goes into the title; Tab keeps the creation order.
        SetFocus(hTitleEdit);
    }
    return hwnd;
}

LRESULT WNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return Crypt_OnCreate(hwnd, static_cast<CREATESTRUCT*>(PointerFromLParam(lParam))) ? 0 : -1;
    case WM_DESTROY: Crypt_OnDestroy(hwnd); return 0;
    case WM_GETMINMAXINFO:
        Crypt_OnGetMinMaxInfo(hwnd, static_cast<MINMAXINFO*>(PointerFromLParam(lParam)));
        return 0;
    case WM_DROPFILES: Crypt_OnDropFiles(hwnd, static_cast<HDROP>(wParam)); return 0;
    case WM_COMMAND:
        // The edits' id of -1 arrives as 0xFFFF; read it back as the signed id.
        Crypt_OnCommand(hwnd, static_cast<int16_t>(wParam), static_cast<HWND>(LOWORD(lParam)),
                        HIWORD(lParam));
        return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

BOOL Crypt_OnCreate(HWND hwnd, CREATESTRUCT* lpCreateStruct)
{
    (void)lpCreateStruct;
    // A control that fails to appear is not worth refusing the window for.
    for (const ControlDef& c : aControls)
        *c.phwnd = CreateWindow(c.lpszClass, c.lpszText, c.dwStyle, c.x, c.y, c.cx, c.cy, hwnd,
                                static_cast<HMENU>(c.id), hInst, nullptr);
    // The fields take no more than a puzzle stores, so what is saved is what is shown.
    SendMessage(hTitleEdit, EM_LIMITTEXT, sizeof szTitle - 1, 0);
    SendMessage(hQuoteEdit, EM_LIMITTEXT, sizeof szQuote - 1, 0);

    // A file dropped from the file manager opens as if chosen in a load dialog.
    DragAcceptFiles(hwnd, TRUE);

    MakeHelpPathName(szHelpFileName);
    return TRUE;
}

void Crypt_OnDropFiles(HWND hwnd, HDROP hDrop)
{
    // The first file dropped; a path the buffer cannot hold is not cut to another.
    char szDropped[PATH_MAX];
    const UINT length = DragQueryFile(hDrop, 0, nullptr, 0);
    if (length > 0 && length < sizeof szDropped) {
        DragQueryFile(hDrop, 0, szDropped, sizeof szDropped);
        OpenDroppedFile(hwnd, szDropped);
    }
    DragFinish(hDrop);
}

void Crypt_OnGetMinMaxInfo(HWND hwnd, MINMAXINFO* lpMinMaxInfo)
{
    (void)hwnd;
    if (!lpMinMaxInfo) return;
    lpMinMaxInfo->ptMaxSize = {MAIN_WIDTH, MAIN_HEIGHT};
    lpMinMaxInfo->ptMaxPosition = {20, 30};
    lpMinMaxInfo->ptMinTrackSize = {MAIN_WIDTH, MAIN_HEIGHT};
    lpMinMaxInfo->ptMaxTrackSize = {MAIN_WIDTH, MAIN_HEIGHT};
}

void Crypt_OnDestroy(HWND hwnd)
{
    (void)hwnd;
    DeleteSoundBuffer();
    PostQuitMessage(0);
}

void MakeHelpPathName(LPSTR buffer)
{
    int n = GetModuleFileName(hInst, buffer, PATH_MAX);
    MakeHelpPathFrom(buffer, n);
}

void MakeHelpPathFrom(LPSTR buffer, int n)
{
    if (n < 0) n = 0;
    if (n > PATH_MAX - 1) n = PATH_MAX - 1;
    buffer[n] = '\0';

    // Cut just after the last separator.  An absolute path starts with one, so
    // the first character is examined too: a program in / finds /brindlox.hlp.
    while (n >= 0 && buffer[n] != '/') --n;
    if (n < 0) {
        // No directory at all: the bare name, looked for in the working directory.
        buffer[0] = '\0';
        n = 0;
    } else {
        buffer[n + 1] = '\0';
    }

    // n is where the separator stands: the directory, the name and the zero byte
    // take n + 1 + 12 + 1 bytes.  Too long, the path gets a name that opens nothing.
    if (n + 13 < PATH_MAX) {
        lstrcat(buffer, szHelpName);
    } else {
        if (n + 2 >= PATH_MAX) buffer[n] = '\0';  // no room for "?" behind the separator
        lstrcat(buffer, "?");
    }
}
