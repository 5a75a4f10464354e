// A test of the sound and puzzle code as the program's state leaves it to them:
// no sound held before or after, the two fields, a scratch folder, and the boxes
// and cursors recorded rather than shown.
#pragma once

#include <gtest/gtest.h>

#include "sound/sound.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteSoundBuffer(); }
    void TearDown() override { DeleteSoundBuffer(); }

    PuzzleFields fields;
    ScratchDir dir;
    BoxRecorder recorder;
};
