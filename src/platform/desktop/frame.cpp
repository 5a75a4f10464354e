// Top-level frames and their metrics.
#include "platform/desktop/frame.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <algorithm>

#include "platform/desktop/windowtable.h"

namespace {

constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 4;
constexpr int kBorder = 1;
constexpr int kMenuBar = 20;

}  // namespace

void FrameWidget::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps Qt from closing the frame itself; what happens to the window is
    // left to whatever handles WM_CLOSE.
    e->ignore();
    EventScope scope;
    if (hwnd) SendMessage(hwnd, WM_CLOSE, 0, 0);
}

// A window of one size cannot be maximized, whatever the window manager offers.
void FrameWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    const Qt::WindowStates big = Qt::WindowMaximized | Qt::WindowFullScreen;
    // Clearing the bits raises another state change, which stops here because neither bit is set
    // any more.
    if (e->type() == QEvent::WindowStateChange && minimumSize() == maximumSize() && (windowState() & big))
        setWindowState(windowState() & ~big);
}

void FrameWidget::resizeEvent(QResizeEvent*)
{
    if (menuBar) menuBar->setGeometry(0, 0, width(), menuHeight);
    if (client) client->setGeometry(0, menuHeight, width(), height() - menuHeight);
}

void ClientWidget::paintEvent(QPaintEvent*)
{
    if (background.isValid()) QPainter(this).fillRect(rect(), background);
}

int FrameSize(DWORD style)
{
    // The widest frame is tested first: a captioned dialog with DS_MODALFRAME also has the
    // WS_BORDER bit, and must get 4, not 1.
    if (style & WS_THICKFRAME) return kThickFrame;
    if (style & DS_MODALFRAME) return kDialogFrame;
    if (style & WS_BORDER) return kBorder;  // part of WS_CAPTION too
    return 0;
}

// WS_CAPTION is more than one bit, so all must be set; a plain WS_BORDER window has no caption.
bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

void AdjustWindowSize(DWORD style, bool hasMenu, int& width, int& height)
{
    const int frame = FrameSize(style);
    // A thick-framed, captioned window with a menu grows from 640 x 480 to 648 x 528: 8 each way,
    // plus 20 and 20 in height.
    width += 2 * frame;
    height += 2 * frame + (HasCaption(style) ? kCaptionHeight : 0) + (hasMenu ? kMenuBar : 0);
}

QSize ClientSize(DWORD style, bool menu, QSize outer)
{
    // Starting from zero yields the non-client share alone; an outer size smaller than that gives
    // 0, never a negative size.
    int w = 0, h = 0;
    AdjustWindowSize(style, menu, w, h);
    return {std::max(0, outer.width() - w), std::max(0, outer.height() - h)};
}
