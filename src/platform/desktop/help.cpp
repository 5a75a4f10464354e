// The help viewer: a window of its own beside the program, showing the help file
// (HTML) in a QTextBrowser.  One viewer serves every call.
#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/desktop/windowtable.h"

namespace {

QPointer<QWidget> viewer;
QUrl shownFile;  // the file in the viewer, without a fragment

QTextBrowser* Browser() { return viewer ? viewer->findChild<QTextBrowser*>() : nullptr; }

bool HasAnchor(const QTextDocument* document, const QString& name)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name))
                return true;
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

void ShowFragment(QTextBrowser* browser, const QUrl& url)
{
    if (url.hasFragment() && HasAnchor(browser->document(), url.fragment()))
        browser->scrollToAnchor(url.fragment());
    else if (!url.hasFragment())
        browser->verticalScrollBar()->setValue(0);
}

// Reads the whole file; says why it cannot, in a box over parent.
bool ReadHelp(const QString& path, QWidget* parent, QByteArray& html)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        html = file.readAll();
    if (file.isOpen() && file.error() == QFileDevice::NoError)
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Help"),
                    QStringLiteral("Cannot open the help file %1: %2").arg(path, file.errorString()),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

void Display(QTextBrowser* browser, const QString& path, const QByteArray& html)
{
    QStringDecoder decoder = QStringDecoder::decoderForHtml(html);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    // Pictures and the like sit beside the file.
    browser->setSearchPaths({QFileInfo(path).absolutePath()});
    browser->setHtml(decoder.decode(html));
    shownFile = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QString title = browser->documentTitle();
    browser->window()->setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
}

// Links stay in the viewer; only those that leave the file system go to the desktop.
void Follow(QTextBrowser* browser, const QUrl& link)
{
    const QUrl target = shownFile.resolved(link);
    if (!target.isLocalFile()) {
        QDesktopServices::openUrl(target);
        return;
    }
    if (target.adjusted(QUrl::RemoveFragment) != shownFile) {
        QByteArray html;
        if (!ReadHelp(target.toLocalFile(), browser->window(), html))
            return;
        Display(browser, target.toLocalFile(), html);
    }
    ShowFragment(browser, target);
}

void DestroyViewer() { delete viewer; }

QWidget* MakeViewer()
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("helpViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, not with the last window shown.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    browser->setOpenLinks(false);
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                     [browser](const QUrl& link) { Follow(browser, link); });
    layout->addWidget(browser);
    window->resize(640, 480);
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        // A viewer left open must go before the application does.
        qAddPostRoutine(DestroyViewer);
        cleanupRegistered = true;
    }
    return window;
}

}  // namespace

BOOL WinHelp(HWND hwndMain, LPCSTR lpszHelp, UINT uCommand, DWORD dwData)
{
    (void)dwData;
    if (uCommand == HELP_QUIT) {
        if (viewer)
            viewer->close();
        return TRUE;
    }
    if (uCommand != HELP_INDEX || !lpszHelp)
        return FALSE;

    const QString path = QFile::decodeName(lpszHelp);
    QByteArray html;
    if (!ReadHelp(path, WidgetFromHwnd(hwndMain), html))
        return FALSE;
    if (!viewer)
        viewer = MakeViewer();
    QTextBrowser* browser = Browser();
    Display(browser, path, html);
    viewer->setWindowState(viewer->windowState() & ~Qt::WindowMinimized);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    ShowContents(browser);
    return TRUE;
}
