// The help viewer: a window of its own beside the program, showing the help file
// (HTML) in a QTextBrowser, whose own source handling follows the links and keeps
// the history that Back and Forward walk.  One viewer serves every call.
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/desktop/findbar.h"
#include "platform/desktop/windowtable.h"

namespace {

// Reads the whole file; says why it cannot, in a box over parent.
bool ReadHelp(const QString& path, QWidget* parent, QByteArray& html)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) html = file.readAll();
    if (file.isOpen() && file.error() == QFileDevice::NoError) return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Help"),
                    QStringLiteral("Cannot open the help file %1: %2").arg(path, file.errorString()),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

// A QTextBrowser that reads a page before it leaves the one shown: a page that
// cannot be read is reported, and the reader stays where they were.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    // Shows a file already read, read afresh even if it is the one shown.
    void showFile(const QUrl& file, const QByteArray& html)
    {
        read_ = {file, html};
        if (file == shownFile())
            reload();
        else
            setSource(file);
        read_ = {};
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        if (!read_.file.isEmpty() && name.adjusted(QUrl::RemoveFragment) == read_.file) return read_.html;
        return QTextBrowser::loadResource(type, name);
    }

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override
    {
        const QUrl file = name.adjusted(QUrl::RemoveFragment);
        const bool another = file.isLocalFile() && file != shownFile() && file != read_.file;
        if (another) {
            QByteArray html;
            if (!ReadHelp(file.toLocalFile(), window(), html)) return;
            read_ = {file, html};
        }
        QTextBrowser::doSetSource(name, type);
        if (another) read_ = {};
    }

private:
    QUrl shownFile() const
    {
        return QUrl(document()->metaInformation(QTextDocument::DocumentUrl)).adjusted(QUrl::RemoveFragment);
    }

    struct Read {
        QUrl file;
        QByteArray html;
    } read_;
};

struct Viewer {
    QPointer<QWidget> window;
    HelpBrowser* browser = nullptr;
};

Viewer& TheViewer()
{
    static Viewer viewer;
    return viewer;
}

bool HasAnchor(const QTextDocument* document, const QString& name)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name)) return true;
    return false;
}

// The contents: an anchor of that name, else the top of the document.
void ShowContents(QTextBrowser* browser)
{
    browser->moveCursor(QTextCursor::Start);
    browser->verticalScrollBar()->setValue(0);
    for (const QString& name : {QStringLiteral("contents"), QStringLiteral("index")}) {
        if (HasAnchor(browser->document(), name)) {
            browser->scrollToAnchor(name);
            return;
        }
    }
}

// An action of the whole window, on its own keys and the platform's for the same
// (each once: a key given twice would be ambiguous).
QAction* AddAction(QWidget* window, const QString& text, QList<QKeySequence> keys,
                   QKeySequence::StandardKey standard)
{
    for (const QKeySequence& k : QKeySequence::keyBindings(standard))
        if (!keys.contains(k)) keys.append(k);
    auto* action = new QAction(text, window);
    action->setShortcuts(keys);
    window->addAction(action);
    return action;
}

// The desktop theme's icon, else the style's (SP_CustomBase: none); the tip names the key.
void Decorate(QAction* action, const char* icon, QStyle::StandardPixmap fallback, const char* tip)
{
    const QIcon own = fallback == QStyle::SP_CustomBase ? QIcon() : qApp->style()->standardIcon(fallback);
    action->setIcon(QIcon::fromTheme(QLatin1String(icon), own));
    action->setToolTip(QLatin1String(tip));
}

void ShowTitle(Viewer& v)
{
    const QString title = v.browser->documentTitle();
    v.window->setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
}

void MakeViewer(Viewer& v)
{
    auto* window = new QWidget;
    v.window = window;
    window->setObjectName(QStringLiteral("helpViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, not with the last window shown.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    v.browser = new HelpBrowser(window);
    v.browser->document()->setDocumentMargin(12);  // the text clear of the frame
    // Qt's rich text asks for "Courier New" for commands and file names, which a
    // desktop without it fills in with a proportional face: ask for the fixed one.
    v.browser->document()->setDefaultStyleSheet(QStringLiteral("pre, tt, code { font-family: monospace; }"));
    // Links into the file system stay in the viewer; the rest go to the desktop.
    v.browser->setOpenExternalLinks(true);
    QObject::connect(v.browser, &QTextBrowser::sourceChanged, window, [&v] { ShowTitle(v); });
    auto* findBar = new FindBar(v.browser, window);

    auto* tools = new QToolBar(window);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->setIconSize(QSize(16, 16));
    QAction* back = AddAction(window, QStringLiteral("Back"), {Qt::ALT | Qt::Key_Left}, QKeySequence::Back);
    Decorate(back, "go-previous", QStyle::SP_ArrowBack, "Back to the topic before (Alt+Left)");
    QAction* forward =
        AddAction(window, QStringLiteral("Forward"), {Qt::ALT | Qt::Key_Right}, QKeySequence::Forward);
    Decorate(forward, "go-next", QStyle::SP_ArrowForward, "Forward to the topic after (Alt+Right)");
    QAction* find = AddAction(window, QStringLiteral("Find"), {Qt::CTRL | Qt::Key_F}, QKeySequence::Find);
    Decorate(find, "edit-find", QStyle::SP_CustomBase, "Find text in this page (Ctrl+F)");
    back->setEnabled(false);
    forward->setEnabled(false);
    QObject::connect(back, &QAction::triggered, v.browser, &QTextBrowser::backward);
    QObject::connect(forward, &QAction::triggered, v.browser, &QTextBrowser::forward);
    QObject::connect(v.browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    QObject::connect(v.browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    QObject::connect(find, &QAction::triggered, findBar, &FindBar::open);
    tools->addActions({back, forward, find});

    QAction* next = AddAction(window, QStringLiteral("Find next"), {}, QKeySequence::FindNext);
    QAction* previous = AddAction(window, QStringLiteral("Find previous"), {}, QKeySequence::FindPrevious);
    QObject::connect(next, &QAction::triggered, findBar, [findBar] { findBar->findAgain(false); });
    QObject::connect(previous, &QAction::triggered, findBar, [findBar] { findBar->findAgain(true); });
    QAction* close = AddAction(window, QStringLiteral("Close"), {Qt::Key_Escape, Qt::CTRL | Qt::Key_W},
                               QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);

    layout->addWidget(tools);
    layout->addWidget(v.browser, 1);
    layout->addWidget(findBar);
    window->resize(640, 480);
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        // A viewer left open must go before the application does.
        qAddPostRoutine([] { delete TheViewer().window; });
        cleanupRegistered = true;
    }
}

// Over the middle of the window that asked (the screen's, when none did), and
// within that screen.
void CentreOn(QWidget* viewer, const QWidget* caller)
{
    const QWidget* top = caller ? caller->window() : nullptr;
    const QScreen* screen = top ? top->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The viewer's frame is not known before it shows: take the caller's.
    const QSize frame = top ? top->frameGeometry().size() - top->size() : QSize();
    QRect r(QPoint(0, 0), viewer->size() + frame);
    r.moveCenter(top ? top->frameGeometry().center() : area.center());
    if (area.isValid()) {
        r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
        r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
    }
    viewer->move(r.topLeft());
}

}  // namespace

BOOL WinHelp(HWND hwndMain, LPCSTR lpszHelp, UINT uCommand, DWORD dwData)
{
    (void)dwData;
    Viewer& v = TheViewer();
    if (uCommand == HELP_QUIT) {
        if (v.window) v.window->close();
        return TRUE;
    }
    if (uCommand != HELP_INDEX || !lpszHelp) return FALSE;

    const QString path = QFile::decodeName(lpszHelp);
    QWidget* caller = WidgetFromHwnd(hwndMain);
    QByteArray html;
    if (!ReadHelp(path, caller, html)) return FALSE;
    // A viewer closed a moment ago may still be waiting to be deleted: it is gone.
    if (v.window && !v.window->isVisible()) delete v.window.data();
    const bool fresh = !v.window;
    if (fresh) MakeViewer(v);
    v.browser->showFile(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), html);
    if (fresh) CentreOn(v.window, caller);
    v.window->setWindowState(v.window->windowState() & ~Qt::WindowMinimized);
    v.window->show();
    v.window->raise();
    v.window->activateWindow();
    ShowContents(v.browser);
    return TRUE;
}
