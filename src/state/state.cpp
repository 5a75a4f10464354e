// The shared program state.
#include "state/state.h"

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
