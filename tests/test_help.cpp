// The help viewer, on real help files.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"
#include "support/dialog_driver.h"
#include "support/files.h"

namespace {

QWidget* Viewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpViewer") && w->isVisible())
            return w;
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
    for (int i = 0; i < 60; ++i)
        html += "<p>" + std::string(word) + " " + std::to_string(i) + "</p>\n";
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
         "<h1>Intro</h1>" + Filler("intro") + "<h2><a name=\"contents\"></a>Contents</h2>" +
             Filler("topic"),
         "Help", "Contents"},
        {"index", "<h1>Intro</h1>" + Filler("intro") + "<h2><a name=\"index\">Index</a></h2>" +
                      Filler("topic"),
         "Help", "Index"},
        {"contents wins over index",
         "<h1>Intro</h1>" + Filler("intro") + "<h2><a name=\"index\"></a>Index</h2>" +
             Filler("words") + "<h2><a name=\"contents\"></a>Contents</h2>" + Filler("topic"),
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
    const HWND owner = MakeDialogOwner();
    ASSERT_NE(WidgetFromHwnd(owner), nullptr);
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
        EXPECT_FALSE(WinHelp(owner, c.path.c_str(), HELP_INDEX, 0));
        ASSERT_TRUE(user.finished()) << user.failure();
        const DialogDriver::Seen& box = user.seen().at(0);
        const std::string start = "Cannot open the help file " + c.path + ": ";
        EXPECT_EQ(box.text.substr(0, start.size()), start);
        EXPECT_GT(box.text.size(), start.size());
        if (!c.why.empty()) {
            EXPECT_EQ(box.text, start + c.why);
        }
        EXPECT_EQ(box.owner, WidgetFromHwnd(owner));
        EXPECT_EQ(Viewer(), nullptr);

        bool carriedOn = false;
        QTimer::singleShot(0, [&] { carriedOn = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return carriedOn; }));
    }
    DestroyWindow(owner);
}
