// The program state that the sound, puzzle and shell code share: the instance,
// the main window and its controls, and the paths the file operations work on.
#pragma once

#include <string_view>

#include "platform/windows.h"

extern const char szAppName[];  // "Brindlox / WAV Extractor": class name and title

extern HINSTANCE hInst;
extern HWND hWndMain;  // owns the dialogs; null until Create returns

extern HWND hPlayButton;
extern HWND hLoadPuzzleButton;
extern HWND hLoadWavButton;
extern HWND hSaveWavButton;
extern HWND hSavePuzzleButton;
extern HWND hTitleEdit;
extern HWND hQuoteEdit;
extern HWND hTitleLabel;
extern HWND hQuoteLabel;

// The file the current load or save works on; filled by the command handlers.
extern char szFileName[PATH_MAX];
// Makes path szFileName, the rest of it zero.  A path it cannot hold, or one with
// a zero byte, is never cut to one that names another file: szFileName is left
// empty and the answer is false, errno ENAMETOOLONG.
bool SetFileName(std::string_view path);
// Where the help file is looked for, beside the executable.
extern char szHelpFileName[PATH_MAX];
