// A program on the layer's core and the sound and puzzle code alone, as the
// companion is built: loads a puzzle, prints its title as GetWindowText gives it
// back, and saves its sound.   core_only PUZZLE WAV
#include <cstdio>
#include <cstring>

#include "platform/core/headless.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: core_only PUZZLE WAV\n");
        return 2;
    }
    HeadlessBackend backend;
    UseBackend(&backend);
    hTitleEdit = 1;
    hQuoteEdit = 2;
    SetFileName(argv[1]);
    LoadPuzzleFile();
    char title[80];
    GetWindowText(hTitleEdit, title, sizeof title);
    std::printf("%s\n", title);
    SetFileName(argv[2]);
    SaveWavFile();
    DeleteSoundBuffer();
    return 0;
}
