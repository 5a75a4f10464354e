/*
 * Makes a puzzle file through the window's own load and save code, with the sound passed in as a
 * temporary WAV beside the target. A recorded message box fails the test.
 */
#include "support/cli_puzzles.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/windows.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

void SaveWithWindow(const std::string& path, const std::string& title, const std::string& quote,
                    const Bytes& wav)
{
    PuzzleFields fields;
    BoxRecorder boxes;
    const std::string wavPath = path + ".source.wav";
    WriteBytes(wavPath, wav);
    UseFileName(wavPath);
    LoadWavFile();
    unlink(wavPath.c_str());
    // ASSERT_TRUE returns from this function, so a failed load skips the save.
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    SetWindowText(hTitleEdit, title.c_str());
    SetWindowText(hQuoteEdit, quote.c_str());
    UseFileName(path);
    SavePuzzleFile();
    DeleteSoundBuffer();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
}
