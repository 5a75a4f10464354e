// The help viewer, on real help files.
#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "support/dialog_driver.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/owner_window.h"
#include "support/scenario.h"

namespace {

QWidget* Viewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpViewer") && w->isVisible()) return w;
    return nullptr;
}

int VisibleViewers()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String("helpViewer") && w->isVisible();
    return n;
}

QTextBrowser* Browser()
{
    QWidget* v = Viewer();
    return v ? v->findChild<QTextBrowser*>() : nullptr;
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// Enough paragraphs to push what follows well below the window's height.
std::string Filler(const char* word)
{
    std::string html;
    for (int i = 0; i < 60; ++i) html += "<p>" + std::string(word) + " " + std::to_string(i) + "</p>\n";
    return html;
}

// Where the block that starts with text sits in the document.
int TopOf(QTextBrowser* browser, const QString& text)
{
    const QTextCursor found = browser->document()->find(text, 0, QTextDocument::FindCaseSensitively);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    return qRound(browser->document()->documentLayout()->blockBoundingRect(found.block()).top());
}

// True if the block that starts with text is at the top of the view.
bool ShownAtTop(QTextBrowser* browser, const QString& text)
{
    const int scroll = browser->verticalScrollBar()->value();
    const int top = TopOf(browser, text);
    return std::abs(scroll - std::min(top, browser->verticalScrollBar()->maximum())) <= 30;
}

void ClickText(QTextBrowser* browser, const QString& text)
{
    QTextCursor c = browser->document()->find(text, 0, QTextDocument::FindCaseSensitively);
    ASSERT_FALSE(c.isNull()) << text.toStdString();
    c.setPosition(c.selectionStart() + 1);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(c).center());
}

class HelpViewer : public testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(WinHelp(0, nullptr, HELP_QUIT, 0));
        EXPECT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr; }));
    }
    ScratchDir dir_;
};

}  // namespace

// The viewer opens the file at its contents: an anchor "contents" (or "index") if
// the file has one, else the top; its title is the document's.
TEST_F(HelpViewer, OpensAtTheContents)
{
    struct Case {
        const char* what;
        std::string html;
        QString title;
        QString atTop;  // the text of the block expected at the top of the view
    };
    const Case cases[] = {
        {"titled, no anchor",
         "<html><head><title>Guide</title></head><body><h1>Start here</h1>" + Filler("body") +
             "</body></html>",
         "Guide", "Start here"},
        {"untitled", "<p>Plain start</p>" + Filler("body"), "Help", "Plain start"},
        {"contents below an introduction",
         "<h1>Intro</h1>" + Filler("intro") + "<h2><a name=\"contents\"></a>Contents</h2>" + Filler("topic"),
         "Help", "Contents"},
        {"index",
         "<h1>Intro</h1>" + Filler("intro") + "<h2><a name=\"index\">Index</a></h2>" + Filler("topic"),
         "Help", "Index"},
        {"contents wins over index",
         "<h1>Intro</h1>" + Filler("intro") + "<h2><a name=\"index\"></a>Index</h2>" + Filler("words") +
             "<h2><a name=\"contents\"></a>Contents</h2>" + Filler("topic"),
         "Help", "Contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.file("guide.hlp");
        WriteText(path, c.html);
        EXPECT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
        QTextBrowser* browser = Browser();
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->window()->windowTitle(), c.title);
        EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("body 59")) ||
                    browser->toPlainText().contains(QStringLiteral("topic 59")));
        EXPECT_TRUE(ShownAtTop(browser, c.atTop))
            << "scrolled to " << browser->verticalScrollBar()->value() << " of "
            << browser->verticalScrollBar()->maximum() << ", block at " << TopOf(browser, c.atTop);
        if (c.atTop == QLatin1String("Contents") || c.atTop == QLatin1String("Index")) {
            EXPECT_GT(browser->verticalScrollBar()->value(), 0) << "nothing to scroll past";
        }
    }

    SCOPED_TRACE("the program's own help file");
    EXPECT_TRUE(WinHelp(0, BRINDLOX_SOURCE_DIR "/res/brindlox.hlp", HELP_INDEX, 0));
    QTextBrowser* browser = Browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->window()->windowTitle(), QStringLiteral("Brindlox / WAV Extractor Help"));
    EXPECT_TRUE(ShownAtTop(browser, QStringLiteral("Contents")));
}

// Another call brings the same window back, with the file read again and at its
// contents; once closed, a call opens a new one; HELP_QUIT closes it.
TEST_F(HelpViewer, OneViewerReloadedOnEveryCall)
{
    const std::string path = dir_.file("guide.hlp");
    WriteText(path, "<p>First version</p>" + Filler("line"));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    QWidget* first = Viewer();
    ASSERT_NE(first, nullptr);
    QTextBrowser* browser = Browser();
    browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
    ASSERT_GT(browser->verticalScrollBar()->value(), 0);

    WriteText(path, "<p>Second version</p>" + Filler("line"));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    EXPECT_EQ(Viewer(), first);
    EXPECT_EQ(VisibleViewers(), 1);
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("Second version")));
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);

    first->close();  // the close box
    ASSERT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr; }));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_TRUE(Browser()->toPlainText().startsWith(QStringLiteral("Second version")));

    EXPECT_TRUE(WinHelp(0, nullptr, HELP_QUIT, 0));
    EXPECT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr; }));
}

// A link to a place in the file scrolls there; a link to another file opens it in
// the same window.
TEST_F(HelpViewer, LinksStayInTheViewer)
{
    WriteText(dir_.file("other.html"),
              "<html><head><title>Other</title></head><body><p>Elsewhere</p></body></html>");
    const std::string path = dir_.file("guide.hlp");
    WriteText(path, "<p><a href=\"#part2\">Jump</a> <a href=\"other.html\">Other page</a></p>" +
                        Filler("one") + "<h2><a name=\"part2\"></a>Part two</h2>" + Filler("two"));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    QWidget* viewer = Viewer();
    QTextBrowser* browser = Browser();
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->verticalScrollBar()->value(), 0);

    ClickText(browser, QStringLiteral("Jump"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownAtTop(browser, QStringLiteral("Part two")); }));
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);

    browser->verticalScrollBar()->setValue(0);
    ClickText(browser, QStringLiteral("Other page"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->toPlainText() == QLatin1String("Elsewhere"); }));
    EXPECT_EQ(Viewer(), viewer);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Other"));
}

// A file that cannot be read: a box over the caller's window names it and says
// why, no viewer opens, WinHelp returns FALSE and the program goes on.
TEST_F(HelpViewer, AnUnreadableFileIsReportedAndTheProgramGoesOn)
{
    const OwnerWindow owner;
    ASSERT_NE(owner.widget(), nullptr);
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {dir_.file("missing/brindlox.hlp"), "No such file or directory"},
        {dir_.path(), ""},  // a folder: whatever the file system says
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DialogDriver user;
        user.press(QMessageBox::Ok);
        EXPECT_FALSE(WinHelp(owner.hwnd(), c.path.c_str(), HELP_INDEX, 0));
        ASSERT_TRUE(user.finished()) << user.failure();
        const DialogDriver::Seen& box = user.seen().at(0);
        const std::string start = kHelpUnreadable + " " + c.path + ": ";
        EXPECT_EQ(box.text.substr(0, start.size()), start);
        EXPECT_GT(box.text.size(), start.size());
        if (!c.why.empty()) {
            EXPECT_EQ(box.text, start + c.why);
        }
        EXPECT_EQ(box.owner, owner.widget());
        EXPECT_EQ(Viewer(), nullptr);

        bool carriedOn = false;
        Scenario loop;
        loop.act("the event loop goes on", [&] { carriedOn = true; });
        EXPECT_TRUE(loop.waitUntilFinished());
        EXPECT_TRUE(carriedOn);
    }
}

namespace {

QAbstractButton* ToolButton(const QString& text)
{
    for (QToolButton* b : Viewer()->findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->text() == text) return b;
    return nullptr;
}

// Waits for the viewer to be the active window, where its keys work.
bool ViewerActive()
{
    QWidget* v = Viewer();
    return v && QTest::qWaitForWindowActive(v);
}

}  // namespace

// The viewer opens over the middle of the window that asked for it, or of the
// screen when no window did; a viewer already open stays where it is.
TEST_F(HelpViewer, OpensCentredOnTheWindowThatAsked)
{
    const std::string path = dir_.file("guide.hlp");
    WriteText(path, "<p>Centre</p>");
    const OwnerWindow owner;
    QWidget* caller = owner.widget();
    ASSERT_NE(caller, nullptr);
    const QRect screen = caller->screen()->availableGeometry();
    caller->move(screen.center() + QPoint(30, 20) - QPoint(caller->width() / 2, caller->height() / 2));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(caller));

    ASSERT_TRUE(WinHelp(owner.hwnd(), path.c_str(), HELP_INDEX, 0));
    QWidget* viewer = Viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(screen.contains(viewer->frameGeometry())) << "the screen is too small for the test";
    // Within the few pixels of a window frame not known before the window shows.
    const QPoint off = viewer->frameGeometry().center() - caller->frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 8) << off.x() << ", " << off.y();

    caller->move(caller->pos() + QPoint(-60, -40));
    const QPoint where = viewer->pos();
    ASSERT_TRUE(WinHelp(owner.hwnd(), path.c_str(), HELP_INDEX, 0));
    EXPECT_EQ(viewer->pos(), where);

    viewer->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr; }));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    const QPoint offScreen = Viewer()->frameGeometry().center() - screen.center();
    EXPECT_LE(offScreen.manhattanLength(), 8) << offScreen.x() << ", " << offScreen.y();
}

// Escape and Ctrl+W close the viewer, wherever the focus is in it; in the find
// field, Escape first puts the find bar away.
TEST_F(HelpViewer, EscapeAndCtrlWClose)
{
    const std::string path = dir_.file("guide.hlp");
    WriteText(path, "<p>Close me</p>");
    struct Case {
        const char* what;
        QKeyCombination key;
        bool fromFindField;
    };
    const Case cases[] = {
        {"Escape", Qt::Key_Escape, false},
        {"Ctrl+W", Qt::CTRL | Qt::Key_W, false},
        {"Ctrl+W in the find field", Qt::CTRL | Qt::Key_W, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
        ASSERT_TRUE(ViewerActive());
        QWidget* target = Browser();
        if (c.fromFindField) {
            QTest::keyClick(Browser(), Qt::Key_F, Qt::ControlModifier);
            target = QApplication::focusWidget();
            ASSERT_NE(qobject_cast<QLineEdit*>(target), nullptr);
        }
        QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr; }));
    }

    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    ASSERT_TRUE(ViewerActive());
    QTest::keyClick(Browser(), Qt::Key_F, Qt::ControlModifier);
    QWidget* field = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(field), nullptr);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    ASSERT_NE(Viewer(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr; }));
}

// Back and Forward walk the topics followed, links within the page included:
// by Alt+Left and Alt+Right wherever the focus is, and by the toolbar's buttons.
TEST_F(HelpViewer, BackAndForwardWalkTheTopicsFollowed)
{
    WriteText(dir_.file("other.html"),
              "<html><head><title>Other</title></head><body><p>Elsewhere</p></body></html>");
    const std::string path = dir_.file("guide.hlp");
    WriteText(path,
              "<p><a href=\"#part2\">Jump</a></p>" + Filler("one") +
                  "<h2><a name=\"part2\"></a>Part two</h2><p><a href=\"other.html\">Other page</a></p>" +
                  Filler("two"));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    ASSERT_TRUE(ViewerActive());
    QTextBrowser* browser = Browser();
    QAbstractButton* back = ToolButton(QStringLiteral("Back"));
    QAbstractButton* forward = ToolButton(QStringLiteral("Forward"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    const auto atTop = [&] {
        return browser->toPlainText().startsWith(QLatin1String("Jump")) &&
               browser->verticalScrollBar()->value() == 0;
    };
    const auto atPart2 = [&] {
        return browser->toPlainText().startsWith(QLatin1String("Jump")) &&
               browser->verticalScrollBar()->value() > 0 && ShownAtTop(browser, QStringLiteral("Part two"));
    };
    const auto atOther = [&] {
        return browser->toPlainText() == QLatin1String("Elsewhere") &&
               Viewer()->windowTitle() == QLatin1String("Other");
    };
    ClickText(browser, QStringLiteral("Jump"));
    ASSERT_TRUE(QTest::qWaitFor(atPart2));
    ClickText(browser, QStringLiteral("Other page"));
    ASSERT_TRUE(QTest::qWaitFor(atOther));
    EXPECT_TRUE(back->isEnabled());

    struct Step {
        const char* what;
        std::function<void()> press;
        std::function<bool()> then;
    };
    const auto key = [&](Qt::Key k, bool inFindField) {
        return [=] {
            QWidget* target = browser;
            if (inFindField) {
                QTest::keyClick(browser, Qt::Key_F, Qt::ControlModifier);
                target = QApplication::focusWidget();
            }
            QTest::keyClick(target, k, Qt::AltModifier);
        };
    };
    const Step steps[] = {
        {"Alt+Left", key(Qt::Key_Left, false), atPart2},
        {"Alt+Left again", key(Qt::Key_Left, false), atTop},
        {"Alt+Right", key(Qt::Key_Right, false), atPart2},
        {"Alt+Right in the find field", key(Qt::Key_Right, true), atOther},
        {"Alt+Left in the find field", key(Qt::Key_Left, true), atPart2},
        {"the Back button", [&] { QTest::mouseClick(back, Qt::LeftButton); }, atTop},
        {"the Forward button", [&] { QTest::mouseClick(forward, Qt::LeftButton); }, atPart2},
        {"the Forward button again", [&] { QTest::mouseClick(forward, Qt::LeftButton); }, atOther},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.press();
        EXPECT_TRUE(QTest::qWaitFor(s.then));
    }
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_EQ(Viewer(), browser->window());
}

// Ctrl+F opens a find bar; what is typed there is found and shown in the page,
// Enter goes on to the next match and round the end, Shift+Enter goes back.
TEST_F(HelpViewer, CtrlFFindsTextInThePage)
{
    const std::string path = dir_.file("guide.hlp");
    WriteText(path,
              "<p>Start</p>" + Filler("line") + "<p>Needle one</p>" + Filler("more") + "<p>needle two</p>");
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    ASSERT_TRUE(ViewerActive());
    QTextBrowser* browser = Browser();
    QTest::keyClick(browser, Qt::Key_F, Qt::ControlModifier);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());

    const auto shown = [&](const QString& block) {
        const QTextCursor c = browser->textCursor();
        return c.selectedText().compare(QLatin1String("needle"), Qt::CaseInsensitive) == 0 &&
               c.block().text() == block && browser->viewport()->rect().contains(browser->cursorRect(c));
    };
    QTest::keyClicks(field, QStringLiteral("needle"));
    EXPECT_TRUE(shown(QStringLiteral("Needle one")));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(shown(QStringLiteral("needle two")));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(shown(QStringLiteral("Needle one"))) << "round the end";
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(shown(QStringLiteral("needle two"))) << "back round the start";

    QTest::keyClicks(field, QStringLiteral("zzz"));
    EXPECT_TRUE(browser->textCursor().selectedText().isEmpty() ||
                browser->textCursor().block().text() == QLatin1String("needle two"));
    bool said = false;
    for (QLabel* l : field->parentWidget()->findChildren<QLabel*>())
        said = said || l->text() == QLatin1String("Not found");
    EXPECT_TRUE(said);

    // A new search starts at the top of what is shown, not at the cursor.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    browser->moveCursor(QTextCursor::Start);
    browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
    QTest::keyClicks(field, QStringLiteral("needle"));
    EXPECT_TRUE(shown(QStringLiteral("needle two")));
}

// A link to a file that cannot be read: a box over the viewer names it and says
// why, and the page and the way back stay as they were.
TEST_F(HelpViewer, ALinkThatCannotBeFollowedIsReported)
{
    const std::string path = dir_.file("guide.hlp");
    WriteText(path, "<p><a href=\"gone.html\">Gone page</a></p>" + Filler("line"));
    ASSERT_TRUE(WinHelp(0, path.c_str(), HELP_INDEX, 0));
    QTextBrowser* browser = Browser();
    ASSERT_NE(browser, nullptr);
    DialogDriver user;
    user.press(QMessageBox::Ok);
    ClickText(browser, QStringLiteral("Gone page"));
    ASSERT_TRUE(user.waitUntilFinished()) << user.failure();
    const DialogDriver::Seen& box = user.seen().at(0);
    EXPECT_EQ(box.text, kHelpUnreadable + " " + dir_.file("gone.html") + ": No such file or directory");
    EXPECT_EQ(box.owner, Viewer());
    EXPECT_TRUE(browser->toPlainText().startsWith(QLatin1String("Gone page")));
    EXPECT_FALSE(browser->isBackwardAvailable());
}
