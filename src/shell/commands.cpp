// The five buttons and the menu: command dispatch and the file dialogs, and files
// named from outside them.
#include <unistd.h>

#include <cstring>

#include "platform/commdlg.h"
#include "platform/fileio.h"
#include "puzzle/puzzle.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "state/state.h"

OPENFILENAME ofn;
char szFilter[260];
char szFile[PATH_MAX];
char szFileTitle[PATH_MAX];

namespace {

constexpr char szWavFilter[] = "WAV files(*.WAV)|*.wav";
constexpr char szPuzzleFilter[] = "Puzzles(*.PZL)|*.pzl";

// Runs the dialog and, unless the user backs out, hands its path to the operation.
bool ChooseFile(HWND hwnd, WORD kind, BOOL (*dialog)(OPENFILENAME*))
{
    InitializeOFN(hwnd, kind);
    if (!dialog(&ofn)) return false;
    return SetFileName(szFile);
}

// Anything that is not a WAV file, unreadable files included, is taken for a
// puzzle, whose load says what is wrong with it.
WORD GetFileKind(LPCSTR lpszPath)
{
    char head[FILE_TYPE_BYTES];
    const int hFile = OpenForReading(lpszPath);
    const long got = hFile < 0 ? -1 : ReadSome(hFile, head, sizeof head);
    if (hFile >= 0) close(hFile);
    const size_t have = got < 0 ? 0 : static_cast<size_t>(got);
    return FileTypeOf(head, have) == FileType::Wav ? OFN_KIND_WAV : OFN_KIND_PUZZLE;
}

}  // namespace

void OpenDroppedFile(HWND hwnd, LPCSTR lpszPath)
{
    (void)hwnd;
    // A path that szFileName cannot hold is never cut to one that names another
    // file: it opens nothing, as a file that cannot be opened.
    const bool fits = SetFileName(lpszPath);
    if (fits && GetFileKind(szFileName) == OFN_KIND_WAV)
        LoadWavFile();
    else
        LoadPuzzleFile();
    // As after either load button: what was loaded plays, or what was held before.
    PlaySoundSample(0);
}

void Crypt_OnCommand(HWND hwnd, int id, HWND hwndCtl, UINT codeNotify)
{
    // Any notification from a button counts as a press.
    (void)hwndCtl;
    (void)codeNotify;
    switch (id) {
    case ID_LOADWAV: HandleLoadWavButton(hwnd); break;
    case ID_PLAY: HandlePlayButton(); break;
    case ID_LOADPUZZLE: HandleLoadPuzzleButton(hwnd); break;
    case ID_SAVEPUZZLE: HandleSavePuzzleButton(hwnd); break;
    case ID_SAVEWAV: HandleSaveWavButton(hwnd); break;
    case IDM_ABOUT: HandleAboutMenu(hwnd); break;
    case IDM_HELP: HandleHelpMenu(hwnd); break;
    default: break;
    }
}

void HandlePlayButton() { PlaySoundSample(0); }

void HandleLoadWavButton(HWND hwnd)
{
    if (!ChooseFile(hwnd, OFN_KIND_WAV, GetOpenFileName)) return;
    LoadWavFile();
    PlaySoundSample(0);
}

void HandleLoadPuzzleButton(HWND hwnd)
{
    if (!ChooseFile(hwnd, OFN_KIND_PUZZLE, GetOpenFileName)) return;
    LoadPuzzleFile();
    // Also after a rejected puzzle: the sound held before plays again.
    PlaySoundSample(0);
}

void HandleSaveWavButton(HWND hwnd)
{
    if (!ChooseFile(hwnd, OFN_KIND_WAV, GetSaveFileName)) return;
    SaveWavFile();
}

void HandleSavePuzzleButton(HWND hwnd)
{
    if (!ChooseFile(hwnd, OFN_KIND_PUZZLE, GetSaveFileName)) return;
    SavePuzzleFile();
}

void InitializeOFN(HWND hwnd, WORD kind)
{
    std::strncpy(szFilter, kind == OFN_KIND_WAV ? szWavFilter : szPuzzleFilter, sizeof szFilter);
    szFileTitle[0] = '\0';
    szFile[0] = '\0';  // the dialog always opens with an empty name
    ofn = OPENFILENAME{};

    // Description and pattern become zero-terminated pairs; the zero fill ends the list.
    for (char& c : szFilter)
        if (c == '|') c = '\0';

    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = szFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    ofn.lpstrFileTitle = szFileTitle;
    ofn.nMaxFileTitle = sizeof szFileTitle;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
}
