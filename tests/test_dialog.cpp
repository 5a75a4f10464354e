// Modal dialogs from the templates in res/: the About box, driven from timers
// while DialogBox runs its own loop.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>

#include "support/scenario.h"
#include "support/window_fixture.h"

namespace {

// Runs the About box through DialogBox with a procedure that records what reaches it, then checks
// the record, the result and the widgets. DialogBox blocks until the box ends, so Run sets up its
// scenario steps first and they act from inside the box's loop. The static fields carry the
// handle, messages and commands from the procedure, a plain function, to the tests; SetUp empties
// them before each one.
struct DialogLog {
    static inline std::vector<UINT> messages;
    static inline std::vector<WPARAM> commands;
    static inline HWND dialog = 0;
};

// Answers OK with 10 and Cancel with 20, so a test can tell which command ended the box, and
// neither can be mistaken for the -1 of a missing template.
BOOL TestDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM)
{
    DialogLog::dialog = hDlg;
    DialogLog::messages.push_back(message);
    if (message == WM_COMMAND) {
        DialogLog::commands.push_back(wParam);
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(hDlg, wParam == IDOK ? 10 : 20);
            return TRUE;
        }
    }
    return FALSE;
}

class DialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        DialogLog::messages.clear();
        DialogLog::commands.clear();
        // A handle kept from an earlier test could make Run look up the wrong box.
        DialogLog::dialog = 0;
    }
    // Runs the About box, doing `inside` once it is up.
    int Run(std::function<void(QWidget* dialog)> inside)
    {
        bool ran = false;
        QWidget* d = nullptr;
        Scenario s;
        // Keys and focus checks need the box to be the active window, so being visible is not
        // enough. The widget found here is the one the next step hands to the caller.
        s.wait("the About box is up and active", [&] {
            d = WidgetFromHwnd(DialogLog::dialog);
            return d && d->isVisible() && QApplication::activeModalWidget() == d &&
                   QApplication::activeWindow() == d;
        });
        s.act("inside the About box", [&] {
            ran = true;
            inside(d);
        });
        // Closing the box lets DialogBox return; otherwise its loop would go on holding the test.
        s.onGiveUp([] {
            if (QWidget* dialog = WidgetFromHwnd(DialogLog::dialog)) dialog->close();
        });
        int result = 0;
        s.run([&] {
            const FARPROC proc = MakeProcInstance(TestDialogProc, 1);
            result = DialogBox(1, "AboutBox", main_, proc);
            FreeProcInstance(proc);
        });
        // Closing on giving up also yields 20, so the result alone could pass for a real Cancel.
        EXPECT_TRUE(ran);
        return result;
    }
};

TEST_F(DialogTest, AboutBoxFromItsTemplate)
{
    std::vector<std::string> texts;
    QRect button;
    QSize size;
    bool modal = false;
    // Everything needed later is copied out here, because the box is gone once Run returns. The
    // click comes last as it ends the box.
    const int result = Run([&](QWidget* d) {
        modal = d->isModal() && d->windowModality() == Qt::ApplicationModal;
        size = d->size();
        for (QLabel* l : d->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
        auto* ok = d->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        EXPECT_EQ(GetFocus(), HwndFromWidget(ok));
        button = ok->geometry();
        EXPECT_EQ(d->windowTitle(), "About Brindlox / WAV Extractor");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(result, 10);
    EXPECT_FALSE(IsWindow(DialogLog::dialog));
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Brindlox / WAV Extractor");
    EXPECT_EQ(texts[1], "Version 2.1");
    EXPECT_TRUE(modal);
    // Dialog units through the font's base units.
    const QFontMetrics fm(QApplication::font());
    // Multiplying before the whole-number division keeps the precision: a font 7 wide and 16 high
    // puts the button at 17, 130 with a size of 280 by 20.
    EXPECT_EQ(button, QRect(10 * fm.averageCharWidth() / 4, 65 * fm.height() / 8,
                            160 * fm.averageCharWidth() / 4, 10 * fm.height() / 8));
    EXPECT_EQ(size.width(), 180 * fm.averageCharWidth() / 4);
    EXPECT_EQ(std::count(DialogLog::messages.begin(), DialogLog::messages.end(), WM_INITDIALOG), 1);
    EXPECT_EQ(DialogLog::commands, (std::vector<WPARAM>{IDOK}));
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    WPARAM command;
    int result;
};

class DialogKeyTest : public DialogTest, public testing::WithParamInterface<KeyCase> {};

// Keys reach the dialog through the queue and its own loop.
TEST_P(DialogKeyTest, KeyEndsTheDialog)
{
    const KeyCase& c = GetParam();
    const int result = Run([&](QWidget* d) {
        // Space works by pressing the focused button, so the key goes to the focus widget, and to
        // the box itself only if nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : d;
        QTest::keyClick(target, c.key);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(DialogLog::commands, (std::vector<WPARAM>{c.command}));
}

INSTANTIATE_TEST_SUITE_P(About, DialogKeyTest,
                         testing::Values(KeyCase{"Escape", Qt::Key_Escape, IDCANCEL, 20},
                                         KeyCase{"Enter", Qt::Key_Return, IDOK, 10},
                                         KeyCase{"Space", Qt::Key_Space, IDOK, 10}),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             // The name becomes part of the test's name, where gtest takes only
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(DialogTest, CloseBoxMeansCancel)
{
    EXPECT_EQ(Run([](QWidget* d) { d->close(); }), 20);
    EXPECT_EQ(DialogLog::commands, (std::vector<WPARAM>{IDCANCEL}));
}

TEST_F(DialogTest, MissingTemplateGivesMinusOne)
{
    // With no template the procedure is never called, so the log stays empty.
    EXPECT_EQ(DialogBox(1, "NoSuchBox", main_, TestDialogProc), -1);
    EXPECT_TRUE(DialogLog::messages.empty());
}

TEST_F(DialogTest, QuitDuringTheDialogIsKeptForTheOuterLoop)
{
    Run([](QWidget*) { PostQuitMessage(3); });
    EXPECT_FALSE(IsWindow(DialogLog::dialog));
    MSG msg{};
    // GetMessage returns FALSE on WM_QUIT, with the exit code 3 in wParam.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3);
}

}  // namespace
