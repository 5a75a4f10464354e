// The shell: entry point, main window, command dispatch, About box and help.
#pragma once

#include "platform/commdlg.h"
#include "platform/shellapi.h"
#include "platform/windows.h"

// Command ids: the wParam of WM_COMMAND.
constexpr int ID_LOADWAV = 0;
constexpr int ID_PLAY = 1;
constexpr int ID_LOADPUZZLE = 2;
constexpr int ID_SAVEPUZZLE = 3;
constexpr int ID_SAVEWAV = 4;
constexpr int IDM_ABOUT = 101;
constexpr int IDM_HELP = 102;

// The kinds of file InitializeOFN prepares the dialog for, and a recording that
// only a conversion makes a sound the program holds.
constexpr WORD OFN_KIND_WAV = 1;
constexpr WORD OFN_KIND_PUZZLE = 2;
constexpr WORD OFN_KIND_RECORDING = 3;

// The Convert Recording box's controls and the messages its worker posts.
constexpr int IDC_CONVERT_FORMAT = 110;
constexpr int IDC_CONVERT_RATE = 111;
constexpr int IDC_CONVERT_CHANNELS = 112;
constexpr int IDC_CONVERT_DURATION = 113;
constexpr int IDC_CONVERT_OUTCOME = 114;
constexpr int IDC_CONVERT_STATUS = 115;
constexpr int IDC_CONVERT_MONO = 120;
constexpr int IDC_CONVERT_LOUDNESS = 121;
constexpr int IDC_CONVERT_LEVEL = 122;
constexpr int IDC_CONVERT_PROGRESS = 130;
constexpr UINT WM_CONVERTPROGRESS = WM_USER + 100;  // wParam: the pass; lParam: per mille of it
constexpr UINT WM_CONVERTDONE = WM_USER + 101;      // lParam: TRUE when the sound is converted

struct FileFacts;

// winmain.cpp
BOOL Register(HINSTANCE hInstance);
HWND Create(HINSTANCE hInstance, int nCmdShow);
LRESULT WNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL Crypt_OnCreate(HWND hwnd, CREATESTRUCT* lpCreateStruct);
void Crypt_OnDestroy(HWND hwnd);
void Crypt_OnGetMinMaxInfo(HWND hwnd, MINMAXINFO* lpMinMaxInfo);
// Opens the first file dropped on the main window.
void Crypt_OnDropFiles(HWND hwnd, HDROP hDrop);
void MakeHelpPathName(LPSTR buffer);
// The second half of MakeHelpPathName: buffer holds the executable's path of n
// characters and is turned into the help file's path beside it.
void MakeHelpPathFrom(LPSTR buffer, int n);

// commands.cpp
extern OPENFILENAME ofn;
extern char szFilter[260];
extern char szFile[PATH_MAX];
extern char szFileTitle[PATH_MAX];

void Crypt_OnCommand(HWND hwnd, int id, HWND hwndCtl, UINT codeNotify);
void HandleLoadWavButton(HWND hwnd);
void HandlePlayButton();
void HandleLoadPuzzleButton(HWND hwnd);
void HandleSavePuzzleButton(HWND hwnd);
void HandleSaveWavButton(HWND hwnd);
void InitializeOFN(HWND hwnd, WORD kind);
// Loads a WAV file or a puzzle named from outside the dialogs (the command line,
// a file dropped on the window) as the Load WAV or Load Puzzle button would have
// after choosing it, messages and playing included.  The kind comes from the
// file's content, not its name.  A recording Load WAV would refuse (a WAV file at
// another rate, or any recording the conversion reads) brings the Convert
// Recording box instead; what it converts plays, and after its Cancel nothing
// changes and nothing plays.  Anything else is taken for a puzzle, whose load
// says what is wrong with it.
void OpenDroppedFile(HWND hwnd, LPCSTR lpszPath);

// convertbox.cpp
// Runs the Convert Recording box for szFileName, of which facts are what
// InspectFile found.  TRUE when the converted sound is held in place of the one
// before; FALSE (Cancel, or the box could not be made) with nothing changed.
BOOL HandleConvertBox(HWND hwnd, const FileFacts& facts);
BOOL CONVERTBOXPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// abouthelp.cpp
void HandleAboutMenu(HWND hwnd);
BOOL ABOUTBOXPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void HandleHelpMenu(HWND hwnd);
// F1, the desktop's help key, in the main window gives the Help command, as the
// menu bar's "&Help" does.  The key goes on to the control as any other key.
void TranslateHelpKey(const MSG* lpMsg);
