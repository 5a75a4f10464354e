// Windows of our own classes: registration, the creation sequence, outer and fixed
// sizes, the class menu, button commands, closing and destroying.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "platform/shellapi.h"
#include "support/window_fixture.h"
#include "support/window_text.h"

namespace {

// Picks out what one window heard, in order of arrival. The log is shared by all logged windows
// and grows until cleared, so a test clears it just before the action it checks.
std::vector<UINT> Messages(HWND hwnd)
{
    std::vector<UINT> out;
    for (const LoggedMessage& m : messageLog)
        if (m.hwnd == hwnd) out.push_back(m.message);
    return out;
}

class WindowSystemTest : public WindowTest {};

TEST_F(WindowSystemTest, ClassesRegisterOnce)
{
    // Registering the fixture's class name a second time must be refused, even with a valid
    // procedure.
    WNDCLASS wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = kTestClass;
    EXPECT_FALSE(RegisterClass(&wc));
    wc.lpszClassName = "button";  // the standard classes are there already
    EXPECT_FALSE(RegisterClass(&wc));
    // An unregistered class name gives a zero handle.
    EXPECT_EQ(CreateWindow("no such class", "", WS_CAPTION, 0, 0, 100, 100, 0, 0, 1, nullptr), 0);
}

// Seen from inside the procedure while CreateWindow runs.
struct CreateProbe {
    // The members are static because a window procedure is a plain function with no object to hold
    // state. They outlive a single CreateWindow call, so seen and result must be reset between
    // uses.
    static inline std::vector<UINT> seen;
    static inline CREATESTRUCT created{};
    static inline bool mmiValid = false;
    static inline LRESULT result = 0;
    static inline LPARAM createToken = 0;
    // Records each message before acting on it, so the log also covers those passed on to
    // DefWindowProc.
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        seen.push_back(message);
        if (message == WM_GETMINMAXINFO) {
            auto* mmi = static_cast<MINMAXINFO*>(PointerFromLParam(lParam));
            // Read before the next line overwrites the structure: this shows that the sizes were
            // already filled in when the message arrived.
            mmiValid = mmi && mmi->ptMaxTrackSize.x > 0;
            // Equal minimum and maximum leave 300 x 200 as the one permitted outer size.
            if (mmi) mmi->ptMinTrackSize = mmi->ptMaxTrackSize = {300, 200};
        }
        if (message == WM_CREATE) {
            // The raw lParam is kept so that the test can try it again after the message, while
            // the structure is copied because it can be reached only during the message.
            createToken = lParam;
            created = *static_cast<CREATESTRUCT*>(PointerFromLParam(lParam));
            // The test chooses the answer: 0 lets creation go on, -1 makes CreateWindow fail.
            return result;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
};

TEST_F(WindowSystemTest, CreateSendsMinMaxInfoThenCreateAndMinusOneFails)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = CreateProbe::Proc;
    wc.lpszClassName = "Brindlox create probe";
    ASSERT_TRUE(RegisterClass(&wc));
    int param = 7;
    const HWND hwnd = CreateWindow(wc.lpszClassName, "Probe", WS_CAPTION | WS_THICKFRAME, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 1, &param);
    ASSERT_NE(hwnd, 0);
    // The comparison is exact, so any further message sent to the procedure during creation would
    // fail here too.
    EXPECT_EQ(CreateProbe::seen, (std::vector<UINT>{WM_GETMINMAXINFO, WM_CREATE}));
    EXPECT_TRUE(CreateProbe::mmiValid);
    EXPECT_EQ(CreateProbe::created.lpCreateParams, &param);
    EXPECT_STREQ(CreateProbe::created.lpszName, "Probe");
    EXPECT_EQ(PointerFromLParam(CreateProbe::createToken), nullptr);  // tokens die with the message
    // CW_USEDEFAULT gave way to the track sizes.
    QWidget* w = WidgetFromHwnd(hwnd);
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    // The track size is an outer size and the widget's width leaves out the frame: 300 less 4 on
    // each side is 292.
    EXPECT_EQ(w->width(), 300 - 2 * 4);
    // Destroyed before seen is cleared, so that this window's WM_DESTROY does not mix with the
    // second sequence.
    DestroyWindow(hwnd);

    CreateProbe::seen.clear();
    CreateProbe::result = -1;
    EXPECT_EQ(CreateWindow(wc.lpszClassName, "Probe", WS_CAPTION, 0, 0, 100, 100, 0, 0, 1, nullptr), 0);
    // A window that refuses WM_CREATE is still told WM_DESTROY, so a procedure must cope with
    // being destroyed after a creation that failed.
    EXPECT_EQ(CreateProbe::seen, (std::vector<UINT>{WM_GETMINMAXINFO, WM_CREATE, WM_DESTROY}));
    CreateProbe::result = 0;
}

TEST_F(WindowSystemTest, EqualTrackSizesFixTheOuterSize)
{
    // The fixture's window is replaced because track sizes are asked for during creation:
    // requestedTrack has to be set before CreateWindow. The new handle goes into main_ so that
    // Child puts its controls there.
    DestroyWindow(main_);
    requestedTrack.ptMinTrackSize = requestedTrack.ptMaxTrackSize = {400, 375};
    main_ = CreateWindow(kTestClass, "Fixed", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 1, nullptr);
    ASSERT_NE(main_, 0);
    ShowWindow(main_, SW_SHOWNORMAL);
    QWidget* w = WidgetFromHwnd(main_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QSize before = w->size();
    // Asks for 200 x 150 more than the fixed size; the size must stay as it was.
    w->resize(before + QSize(200, 150));
    EXPECT_EQ(w->size(), before);
    w->showMaximized();
    QTest::qWait(20);
    EXPECT_EQ(w->size(), before);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);

    // The outer size holds the frame, the caption and the menu bar: the client area
    // under the menu bar is smaller than 400 x 375, by the frame and caption.
    auto* bar = w->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // The button serves as a probe: its parent widget is the client area, and its position at 0, 0
    // marks the client origin, which must map to just below the menu bar.
    const HWND button = Child("button", BS_PUSHBUTTON, 5, "Corner", 0, 0, 10, 10);
    QWidget* client = WidgetFromHwnd(button)->parentWidget();
    EXPECT_EQ(client->width(), w->width());
    EXPECT_LT(client->width(), 400);
    EXPECT_GE(client->width(), 380);
    EXPECT_LT(client->height(), 375 - bar->height() - 10);
    EXPECT_EQ(client->height() + bar->height(), w->height());
    EXPECT_EQ(WidgetFromHwnd(button)->mapTo(w, QPoint(0, 0)), QPoint(0, bar->height()));
    // White, from the class's stock brush, whatever the theme's window colour.
    const QImage shown = client->grab().toImage();
    // Both sampled points, near the bottom right corner and at 20, 20, lie outside the 10 x 10
    // button.
    EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() - 2), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::white));
}

TEST_F(WindowSystemTest, ButtonClickSendsCommandToParent)
{
    const HWND play = Child("button", BS_PUSHBUTTON | WS_TABSTOP, 4, "&Play");
    // 0xFFFF is the largest 16-bit id; it must come back in wParam as 0xFFFF, not widened to -1.
    const HWND other = Child("button", BS_PUSHBUTTON, 0xFFFF, "Other");
    auto* b = qobject_cast<QPushButton*>(WidgetFromHwnd(play));
    ASSERT_NE(b, nullptr);
    // Its accessible name is its text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), "Play");
    messageLog.clear();
    QTest::mouseClick(b, Qt::LeftButton);
    QTest::mouseClick(WidgetFromHwnd(other), Qt::LeftButton);
    // There is no Pump() before this check: the commands must have reached the parent during the
    // clicks, one for each and nothing else logged.
    ASSERT_EQ(messageLog.size(), 2u);
    EXPECT_EQ(messageLog[0].hwnd, main_);
    EXPECT_EQ(messageLog[0].message, WM_COMMAND);
    EXPECT_EQ(messageLog[0].wParam, 4);
    // lParam packs two values: the button's handle in the low word and the notification code in
    // the high word.
    EXPECT_EQ(LOWORD(messageLog[0].lParam), play);
    EXPECT_EQ(HIWORD(messageLog[0].lParam), BN_CLICKED);
    EXPECT_EQ(messageLog[1].wParam, 0xFFFF);
    EXPECT_EQ(LOWORD(messageLog[1].lParam), other);
}

TEST_F(WindowSystemTest, ClassMenuCommandsByClickAndMnemonic)
{
    auto* bar = WidgetFromHwnd(main_)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "&About");
    EXPECT_EQ(actions[1]->text(), "&Help");
    EXPECT_EQ(actions[0]->menu(), nullptr);  // commands right on the bar

    // The focus is put in an edit so that Alt+A is pressed where a plain A would be typed.
    const HWND edit = Child("edit", WS_TABSTOP);
    SetFocus(edit);
    messageLog.clear();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(actions[1]).center());
    QTest::keyClick(WidgetFromHwnd(edit), Qt::Key_A, Qt::AltModifier);
    Pump();
    std::vector<WPARAM> commands;
    for (const LoggedMessage& m : messageLog)
        if (m.message == WM_COMMAND && m.hwnd == main_) commands.push_back(m.wParam);
    // Help is clicked first and About follows by its mnemonic, hence 102 before 101.
    EXPECT_EQ(commands, (std::vector<WPARAM>{102, 101}));
    EXPECT_EQ(WindowText(edit), "");  // the mnemonic typed nothing
}

TEST_F(WindowSystemTest, CloseBoxClosesThroughDefWindowProc)
{
    const HWND button = Child("button", BS_PUSHBUTTON, 1, "B");
    const HWND edit = Child("edit", 0);
    // A QPointer turns null when its widget is deleted, which lets the test look at w after the
    // window has gone.
    QPointer<QWidget> w = WidgetFromHwnd(main_);
    messageLog.clear();
    w->close();
    EXPECT_EQ(Messages(main_), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    // The handles of the window and its children are dead as soon as close() returns; the widget's
    // deletion is checked only after Pump().
    EXPECT_FALSE(IsWindow(main_));
    EXPECT_FALSE(IsWindow(button));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(WidgetFromHwnd(edit), nullptr);
    Pump();
    EXPECT_TRUE(w.isNull());  // the widgets went too
    EXPECT_FALSE(DestroyWindow(main_));
}

TEST_F(WindowSystemTest, EditsAreNamedByTheLabelAboveThem)
{
    // As in the main window: the edits come first, their labels after.
    const HWND title = Child("edit", WS_BORDER, -1, nullptr, 40, 35, 320, 25);
    const HWND quote = Child("edit", WS_BORDER | ES_MULTILINE, -1, nullptr, 40, 105, 320, 75);
    Child("static", SS_CENTER, -1, "Puzzle Title", 40, 10, 320, 25);
    const HWND quoteLabel = Child("static", SS_CENTER, -1, "Puzzle Quote", 40, 80, 320, 25);
    Child("static", SS_LEFT, -1, "Elsewhere", 400, 80, 50, 25);
    // The name a screen reader is given.
    const auto name = [](HWND hwnd) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(WidgetFromHwnd(hwnd));
        return a ? a->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(title), "Puzzle Title");
    EXPECT_EQ(name(quote), "Puzzle Quote");
    // The name follows the label's current text, with the mnemonic mark removed.
    SetWindowText(quoteLabel, "&Quote");
    EXPECT_EQ(name(quote), "Quote");
    auto* label = qobject_cast<QLabel*>(WidgetFromHwnd(quoteLabel));
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
}

// A drop from the file manager, as Qt delivers it to the window.
bool DropOn(QWidget* w, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    // A widget that does not accept the enter event gets no drop, so the helper stops here as a
    // real drag would.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

TEST_F(WindowSystemTest, DroppedFilesArriveAsWmDropFiles)
{
    QWidget* w = WidgetFromHwnd(main_);
    // A name that is not UTF-8 comes as the file system's bytes.
    const QUrl odd = QUrl::fromEncoded("file:///tmp/odd%20%FF%20name.pzl");
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/tmp/one.pzl")), odd,
                              QUrl(QStringLiteral("https://example.org/remote.wav"))};
    EXPECT_FALSE(DropOn(w, urls));  // not taken before DragAcceptFiles
    DragAcceptFiles(main_, TRUE);
    messageLog.clear();
    ASSERT_TRUE(DropOn(w, urls));
    // Posted: the drop is over for its source before the window hears of it.
    EXPECT_EQ(Messages(main_), std::vector<UINT>{});
    Pump();
    ASSERT_EQ(Messages(main_), (std::vector<UINT>{WM_DROPFILES}));
    const HDROP drop = messageLog[0].wParam;
    // Index 0xFFFF asks for the number of files; the https address is left out, so three dropped
    // items give 2.
    EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);  // local files only
    char path[PATH_MAX];
    // The returned length leaves out the terminating zero: "/tmp/one.pzl" is 12 characters.
    EXPECT_EQ(DragQueryFile(drop, 0, path, sizeof path), 12u);
    EXPECT_STREQ(path, "/tmp/one.pzl");
    // With no buffer the call gives the length needed. The byte 0xFF counts as one, which makes
    // 19; as a two-byte UTF-8 character it would make 20.
    EXPECT_EQ(DragQueryFile(drop, 1, nullptr, 0), 19u);
    DragQueryFile(drop, 1, path, sizeof path);
    EXPECT_STREQ(path, "/tmp/odd \xff name.pzl");
    // A buffer of 5 holds 4 characters and the terminating zero.
    EXPECT_EQ(DragQueryFile(drop, 0, path, 5), 4u);  // cut to the buffer
    EXPECT_STREQ(path, "/tmp");
    EXPECT_EQ(DragQueryFile(drop, 2, path, sizeof path), 0u);
    DragFinish(drop);
    EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 0u);
    // Dropping is still switched on here, but a drop with no local file is refused.
    EXPECT_FALSE(DropOn(w, {QUrl(QStringLiteral("https://example.org/remote.wav"))}));
    DragAcceptFiles(main_, FALSE);
    EXPECT_FALSE(DropOn(w, urls));
}

TEST_F(WindowSystemTest, QueueLimitsAndQuit)
{
    messageLog.clear();
    ASSERT_TRUE(SetMessageQueue(3));
    EXPECT_TRUE(PostMessage(main_, 0x0500, 1, 0));
    EXPECT_TRUE(PostMessage(main_, 0x0500, 2, 0));
    EXPECT_TRUE(PostMessage(main_, 0x0500, 3, 0));
    // The queue holds three messages, so the fourth post is refused and the first three stay.
    EXPECT_FALSE(PostMessage(main_, 0x0500, 4, 0));
    PostQuitMessage(5);  // a full queue does not lose the quit
    MSG msg{};
    std::vector<WPARAM> got;
    // GetMessage returns zero for WM_QUIT but still fills in msg, so the quit and its exit code
    // can be read after the loop. The posted messages come out first.
    while (GetMessage(&msg, 0, 0, 0)) {
        got.push_back(msg.wParam);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5);
    EXPECT_EQ(Messages(main_), (std::vector<UINT>{0x0500, 0x0500, 0x0500}));
    EXPECT_FALSE(SetMessageQueue(0));
    // The test ends with a limit of twenty rather than the three it ran with.
    SetMessageQueue(20);
}

}  // namespace
