// The shared program state.
#include "state/state.h"

#include <cerrno>
#include <cstring>

// Holds the globals that the window, sound and puzzle code share; SetFileName sets the path before
// a load or save.
const char szAppName[] = "Brindlox / WAV Extractor";

HINSTANCE hInst;
HWND hWndMain;

HWND hPlayButton;
HWND hLoadPuzzleButton;
HWND hLoadWavButton;
HWND hSaveWavButton;
HWND hSavePuzzleButton;
HWND hTitleEdit;
HWND hQuoteEdit;
HWND hTitleLabel;
HWND hQuoteLabel;

char szFileName[PATH_MAX];
char szHelpFileName[PATH_MAX];

bool SetFileName(std::string_view path)
{
    // Cleared before path is read, so path must not point into szFileName.
    std::memset(szFileName, 0, sizeof szFileName);
    // At most PATH_MAX - 1 bytes pass, so a terminating zero remains.
    if (path.size() >= sizeof szFileName || path.find('\0') != std::string_view::npos) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(szFileName, path.data(), path.size());
    return true;
}
