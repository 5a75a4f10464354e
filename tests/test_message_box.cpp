// The program's boxes through the real QMessageBox: text as given, one OK button,
// the owner asked for, and "Error" when no caption is given.  (A box with a caption
// of its own, the About box's failure, is shown in test_shell.cpp.)
#include <gtest/gtest.h>

#include "sound/sound.h"
#include "state/state.h"
#include "support/dialog_driver.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/owner_window.h"
#include "support/puzzle_fields.h"

namespace {

TEST(MessageBoxes, RealBoxesShowTextOwnerAndCaption)
{
    const OwnerWindow main;  // a real top-level window to own a box
    hWndMain = main.hwnd();
    ScratchDir dir;
    WriteBytes(dir.file("empty.wav"), {});
    UseFileName(dir.file("empty.wav"));

    DialogDriver user;
    user.press().press();
    // A WAV with no format tag: the tag box owned by the main window, then the
    // rate box with no owner and its empty line kept.
    LoadWavFile();
    hWndMain = 0;

    EXPECT_EQ(user.failure(), "");
    ASSERT_EQ(user.seen().size(), 2u);
    const auto& tag = user.seen()[0];
    EXPECT_EQ(tag.text, kTagError);
    EXPECT_EQ(tag.title, "Error");
    EXPECT_EQ(tag.owner, main.widget());
    const auto& rate = user.seen()[1];
    EXPECT_EQ(rate.text, RateMessage("0"));
    EXPECT_EQ(rate.title, "Error");
    EXPECT_EQ(rate.owner, nullptr);
}

}  // namespace
