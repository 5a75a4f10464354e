// Top-level windows: the frame widget (the class menu as a QMenuBar on top, a
// plain client widget under it where child controls sit at their pixel
// positions) and the layer's own non-client metrics, by which a window's size is
// its outer size.  Internal to the desktop part.
#pragma once

#include <QColor>
#include <QSize>
#include <QWidget>

#include "platform/windows.h"

class QMenuBar;

class FrameWidget : public QWidget {
public:
    FrameWidget(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}
    HWND hwnd = 0;
    QMenuBar* menuBar = nullptr;
    int menuHeight = 0;
    QWidget* client = nullptr;
    bool firstShowAwaited = false;  // AwaitFirstShown waits once a window

protected:
    // Focus moves only through IsDialogMessage.
    bool focusNextPrevChild(bool) override { return false; }
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
};

// The client area: painted with the class brush itself, so that the brush's
// colour stays out of the palette the controls on it inherit from the theme.
class ClientWidget : public QWidget {
public:
    using QWidget::QWidget;
    QColor background;  // the class brush; invalid: none, the theme's window shows

protected:
    bool focusNextPrevChild(bool) override { return false; }
    void paintEvent(QPaintEvent*) override;
};

// The frame's width on each side for a window style.
int FrameSize(DWORD style);
bool HasCaption(DWORD style);
// The outer size of a top-level window whose client area is width x height.
void AdjustWindowSize(DWORD style, bool hasMenu, int& width, int& height);
// The client size for an outer size.
QSize ClientSize(DWORD style, bool menu, QSize outer);
// Waits, handling no input, until the window system first shows the frame w,
// shown already (under a window manager: until it has placed and mapped it), for
// at most timeoutMs; once a frame, so a frame minimized later is never waited for.
void AwaitFirstShown(FrameWidget* w, int timeoutMs);

constexpr int kCaptionHeight = 20;
