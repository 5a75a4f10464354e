// The program's boxes through the real QMessageBox: text as given, one OK button,
// the owner asked for, and "Error" when no caption is given.
#include <gtest/gtest.h>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "state/state.h"
#include "sound/sound.h"
#include "support/dialog_driver.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

namespace {

TEST(MessageBoxes, RealBoxesShowTextOwnerAndCaption)
{
    PuzzleFields fields;  // a real top-level window to own a box
    hWndMain = fields.parent();
    ScratchDir dir;
    WriteBytes(dir.file("empty.wav"), {});
    UseFileName(dir.file("empty.wav"));

    DialogDriver user;
    user.press().press().press();
    // A WAV with no format tag: the tag box owned by the main window, then the
    // rate box with no owner and its empty line kept.
    LoadWavFile();
    MessageBox(0, "Couldn't create About Box dialog box!!!", "HandleAboutMenu", MB_OK);
    hWndMain = 0;

    EXPECT_EQ(user.failure(), "");
    ASSERT_EQ(user.seen().size(), 3u);
    const auto& tag = user.seen()[0];
    EXPECT_EQ(tag.text, "Error reading waveformat tag in GetSamplesPerSec()");
    EXPECT_EQ(tag.title, "Error");
    EXPECT_EQ(tag.owner, WidgetFromHwnd(fields.parent()));
    const auto& rate = user.seen()[1];
    EXPECT_EQ(rate.text,
              "This WAV file does not have a standard WAV sampling rate of 11025Hz, 22050Hz or 44100Hz!\n\n"
              "This WAV file has a sampling rate of 0Hz and must be converted to one of the three "
              "standard sampling rates before it can be loaded.");
    EXPECT_EQ(rate.title, "Error");
    EXPECT_EQ(rate.owner, nullptr);
    EXPECT_EQ(user.seen()[2].title, "HandleAboutMenu");
}

}  // namespace
