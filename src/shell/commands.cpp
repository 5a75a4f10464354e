// The five buttons and the menu: command dispatch and the file dialogs, and files
// named from outside them.

#include <cstring>

#include "conversion/conversion.h"
#include "platform/commdlg.h"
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

// A WAV file Load WAV keeps, or one whose rate it cannot even find, goes to it;
// a WAV file at another rate whose sound can be read, or any other recording the
// conversion reads, to the conversion.  Anything else, unreadable files included,
// is taken for a puzzle, whose load says what is wrong with it.
WORD GetFileKind(LPCSTR lpszPath, FileFacts& facts)
{
    facts = InspectFile(lpszPath);
    if (facts.recording) return OFN_KIND_RECORDING;
    if (facts.kind != FileType::Wav) return OFN_KIND_PUZZLE;
    if (!facts.accepted && facts.sampleRate && facts.channels) return OFN_KIND_RECORDING;
    return OFN_KIND_WAV;
}

}  // namespace

void OpenDroppedFile(HWND hwnd, LPCSTR lpszPath)
{
    (void)hwnd;
    // A path that szFileName cannot hold is never cut to one that names another
    // file: it opens nothing, as a file that cannot be opened.
    FileFacts facts;
    const WORD kind = SetFileName(lpszPath) ? GetFileKind(szFileName, facts) : OFN_KIND_PUZZLE;
    if (kind == OFN_KIND_RECORDING) {
        if (HandleConvertBox(hwnd, facts)) PlaySoundSample(0);
        return;
    }
    if (kind == OFN_KIND_WAV)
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
