// Keys reach controls through the queue; IsDialogMessage adds dialog-style keys.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyleOptionButton>
#include <QTest>

#include <string>

#include "support/window_fixture.h"
#include "support/window_text.h"

namespace {

class KeysTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Creation order is the tab order; the static and the plain button are no stops.
        a_ = Child("button", BS_PUSHBUTTON | WS_TABSTOP, 11, "A");
        label_ = Child("static", SS_LEFT, -1, "Label");
        line_ = Child("edit", WS_TABSTOP | WS_BORDER);
        noStop_ = Child("button", BS_PUSHBUTTON, 12, "No stop");
        multi_ = Child("edit", WS_TABSTOP | WS_BORDER | ES_MULTILINE, -1, nullptr, 10, -1, 200, 60);
        b_ = Child("button", BS_PUSHBUTTON | WS_TABSTOP, 13, "B");
        hidden_ =
            CreateWindow("button", "Hidden", WS_CHILD | WS_TABSTOP, 300, 10, 50, 20, main_, 14, 1, nullptr);
    }
    std::vector<WPARAM> Commands()
    {
        std::vector<WPARAM> ids;
        for (const LoggedMessage& m : messageLog)
            if (m.message == WM_COMMAND) ids.push_back(m.wParam);
        return ids;
    }
    // A key as the display hands it over in a batch: delivered to the widget
    // with the focus, at the next wait of the loop.
    static void PostKey(QWidget* to, Qt::Key key, const QString& text = {})
    {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    // One turn of the program's loop from an empty queue: it waits, the toolkit
    // hands over what is pending, and the first message is handled; then the rest.
    void WaitAndPump()
    {
        MSG msg{};
        ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
        if (!IsDialogMessage(main_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        Pump();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool dialogKeys = true)
    {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        Pump(dialogKeys);
    }
    HWND a_, label_, line_, noStop_, multi_, b_, hidden_;
};

TEST_F(KeysTest, TabAndShiftTabWalkTheTabStopsInCreationOrder)
{
    SetFocus(a_);
    std::vector<HWND> forward, backward;
    for (int i = 0; i < 4; ++i) {
        Key(Qt::Key_Tab);
        forward.push_back(GetFocus());
    }
    for (int i = 0; i < 4; ++i) {
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        backward.push_back(GetFocus());
    }
    EXPECT_EQ(forward, (std::vector<HWND>{line_, multi_, b_, a_}));
    EXPECT_EQ(backward, (std::vector<HWND>{b_, multi_, line_, a_}));
    EXPECT_TRUE(Commands().empty());
}

// Tab shows the focus as the theme shows it when Qt moves the focus by Tab
// itself: the style hears that the focus came from the keyboard, and the
// window's picture changes with the focused button.
TEST_F(KeysTest, TabShowsTheFocusedControl)
{
    QWidget* window = WidgetFromHwnd(main_);
    SetFocus(multi_);
    Key(Qt::Key_Tab);
    ASSERT_EQ(GetFocus(), b_);
    const QImage onB = window->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(WidgetFromHwnd(b_));
    EXPECT_TRUE(option.state & QStyle::State_HasFocus);
    EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange);

    Key(Qt::Key_Tab);
    ASSERT_EQ(GetFocus(), a_);
    EXPECT_TRUE(window->grab().toImage() != onB) << "the picture did not change with the focus";
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(GetFocus(), b_);
    EXPECT_TRUE(window->grab().toImage() == onB) << "the focus drew something else";
}

TEST_F(KeysTest, KeysWaitInTheQueueAndTypeWithoutDialogKeys)
{
    SetFocus(line_);
    QTest::keyClicks(WidgetFromHwnd(line_), "hi");
    EXPECT_EQ(WindowText(line_), "");  // not yet dispatched
    Pump(false);
    EXPECT_EQ(WindowText(line_), "hi");
    // No navigation without IsDialogMessage.
    Key(Qt::Key_Tab, Qt::NoModifier, false);
    EXPECT_EQ(GetFocus(), line_);
    SetFocus(multi_);
    Key(Qt::Key_Tab, Qt::NoModifier, false);
    EXPECT_EQ(GetFocus(), multi_);
}

// A busy program reads several keys before it handles the first: each goes to
// the control the focus is on once the keys before it have been handled.
TEST_F(KeysTest, KeysTypedAheadFollowTheFocusTheyMove)
{
    SetFocus(a_);
    QWidget* at = WidgetFromHwnd(a_);
    PostKey(at, Qt::Key_Tab);
    PostKey(at, Qt::Key_Tab);
    PostKey(at, Qt::Key_H, "h");
    PostKey(at, Qt::Key_I, "i");
    WaitAndPump();
    EXPECT_EQ(GetFocus(), multi_);
    EXPECT_EQ(WindowText(multi_), "hi");
    EXPECT_EQ(WindowText(line_), "");

    // Two stops on and Space: the button two stops on is pressed.
    SetFocus(line_);
    messageLog.clear();
    QWidget* line = WidgetFromHwnd(line_);
    PostKey(line, Qt::Key_Tab);
    PostKey(line, Qt::Key_Tab);
    PostKey(line, Qt::Key_Space, " ");
    WaitAndPump();
    EXPECT_EQ(GetFocus(), b_);
    EXPECT_EQ(WindowText(line_), "");
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{13}));
}

// Where the user moves the focus (a click) while keys wait, the keys read
// before it stay with the control they were typed into.
TEST_F(KeysTest, KeysTypedBeforeTheUserMovesTheFocusStayWhereTheyWereTyped)
{
    SetFocus(line_);
    QWidget* line = WidgetFromHwnd(line_);
    QWidget* multi = WidgetFromHwnd(multi_);
    PostKey(line, Qt::Key_A, "a");
    PostKey(line, Qt::Key_B, "b");
    QMetaObject::invokeMethod(
        multi, [multi] { multi->setFocus(Qt::MouseFocusReason); }, Qt::QueuedConnection);
    PostKey(multi, Qt::Key_C, "c");
    WaitAndPump();
    EXPECT_EQ(WindowText(line_), "ab");
    EXPECT_EQ(WindowText(multi_), "c");
    EXPECT_EQ(GetFocus(), multi_);
}

TEST_F(KeysTest, SpaceAndEnterPressTheFocusedButton)
{
    SetFocus(b_);
    messageLog.clear();
    Key(Qt::Key_Space);
    Key(Qt::Key_Return);
    SetFocus(a_);
    Key(Qt::Key_Enter);
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{13, 13, 11}));
    // Elsewhere in a plain window Enter and Escape do nothing.
    messageLog.clear();
    SetFocus(line_);
    Key(Qt::Key_Return);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(GetFocus(), line_);
    EXPECT_TRUE(IsWindow(main_));
}

TEST_F(KeysTest, EnterInAMultiLineEditStartsANewLine)
{
    SetFocus(multi_);
    QTest::keyClicks(WidgetFromHwnd(multi_), "ab");
    Key(Qt::Key_Return);
    QTest::keyClicks(WidgetFromHwnd(multi_), "c");
    Pump();
    EXPECT_EQ(WindowText(multi_), "ab\r\nc");
    // Space types a space into an edit.
    SetFocus(line_);
    QTest::keyClicks(WidgetFromHwnd(line_), "x y");
    Pump();
    EXPECT_EQ(WindowText(line_), "x y");
}

TEST_F(KeysTest, KeysOfOtherWindowsAreLeftAlone)
{
    QLineEdit foreign;
    foreign.show();
    foreign.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&foreign));
    QTest::keyClicks(&foreign, "free");
    EXPECT_EQ(foreign.text(), "free");
}

}  // namespace
