/*
 * Checks what BoxRecorder has gathered and clears it after a check, so that the next check in the
 * same test starts from nothing.
 */
#include "support/recorder.h"

#include <gtest/gtest.h>
#include <QApplication>

void BoxRecorder::expectOneBox(const std::string& text, HWND owner)
{
    // ASSERT, not EXPECT: with no box recorded, boxes[0] below would be out of range.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_FALSE(boxes[0].hasCaption);
    boxes.clear();
}

void BoxRecorder::expectCursorPutBack()
{
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors[0], LoadCursor(0, IDC_WAIT));
    EXPECT_EQ(cursors[1], LoadCursor(0, IDC_ARROW));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    cursors.clear();
}

std::string BoxRecorder::texts() const
{
    std::string all;
    for (const RecordedBox& box : boxes) all += (all.empty() ? "" : "\n--\n") + box.text;
    return all;
}
