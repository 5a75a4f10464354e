// The program's boxes through the real QMessageBox: text as given, one OK button,
// the owner asked for, and "Error" when no caption is given.  (A box with a caption
// of its own, the About box's failure, is shown in test_shell.cpp.)
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTest>

#include "platform/desktop/focusring.h"
#include "platform/windows.h"

#include "sound/sound.h"
#include "state/state.h"
#include "support/dialog_driver.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/owner_window.h"
#include "support/puzzle_fields.h"
#include "support/scenario.h"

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

// The box's OK starts with the focus, and the ring around it stands out from the
// box as it does on the main window's controls.
TEST(MessageBoxes, TheirOkShowsItsFocusWithTheRing)
{
    const OwnerWindow main;
    QImage picture;
    QRect ok;
    QColor background;
    const auto box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
    Scenario s;
    s.wait("the box is up, its OK with the focus", [&] {
        return box() && QApplication::focusWidget() && QApplication::focusWidget()->window() == box() &&
               qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    });
    s.act("look at it, then press OK", [&] {
        QTest::qWait(50);
        QWidget* button = QApplication::focusWidget();
        picture = box()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        ok = QRect(button->mapTo(box(), QPoint(0, 0)) * ratio, button->size() * ratio);
        background = box()->palette().color(QPalette::Window);
        qobject_cast<QAbstractButton*>(button)->click();
    });
    s.run([&] { MessageBox(main.hwnd(), kNotPuzzle.c_str(), nullptr, MB_OK); });
    ASSERT_EQ(s.failure(), "");

    const int k = kFocusRingWidth * static_cast<int>(picture.devicePixelRatio());
    const int gap = kFocusRingGap * static_cast<int>(picture.devicePixelRatio());
    for (int x = ok.left(); x <= ok.right(); x += 5) {
        SCOPED_TRACE(x);
        for (int i = 1; i <= k; ++i) {
            EXPECT_GE(ContrastRatio(QColor(picture.pixel(x, ok.top() - gap - i)), background), 3.0);
            EXPECT_GE(ContrastRatio(QColor(picture.pixel(x, ok.bottom() + gap + i)), background), 3.0);
        }
    }
}

}  // namespace
