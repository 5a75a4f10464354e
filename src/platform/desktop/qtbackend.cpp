// The Qt backend: message boxes, the cursor and window text on Qt Widgets.
#include "platform/desktop/qtbackend.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <algorithm>
#include <cstring>

#include "platform/desktop/controls.h"
#include "platform/desktop/focusring.h"
#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"

namespace {

// The one instance holds the cursor state for the whole process. While a wait cursor is set, it is
// a single entry on Qt's override stack, and messageBox stacks an arrow above it for as long as a
// box is open.
class QtWidgetsBackend final : public Backend {
public:
    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override;
    HCURSOR setCursor(HCURSOR cursor) override;
    int getWindowText(HWND hwnd, LPSTR buffer, int size) override;
    void setWindowText(HWND hwnd, LPCSTR text) override;
    void beep() override { QApplication::beep(); }

private:
    // The last cursor passed to setCursor. Only whether it is WAIT_CURSOR affects what Qt shows.
    HCURSOR shownCursor_ = ARROW_CURSOR;
};

// The type is ignored: every box has a single OK button and no icon, so the answer is IDOK however
// it is closed.
int QtWidgetsBackend::messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT)
{
    QMessageBox box(QMessageBox::NoIcon, DecodeCp1252(caption ? caption : "Error"),
                    DecodeCp1252(text ? text : ""), QMessageBox::Ok, WidgetFromHwnd(owner));
    // Without this Qt guesses the format, and text that looks like HTML would lose its tags.
    box.setTextFormat(Qt::PlainText);
    InstallFocusRing();  // its OK shows the focus as the controls do
    // The wait cursor must not hide the pointer over a box that asks for a click.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    // A second override goes on top, so the restore after exec() brings the wait cursor back.
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    return IDOK;
}

// Pushes or pops only on a change to or from WAIT_CURSOR, which keeps the override stack balanced:
// wait, wait, arrow pushes once and pops once.
HCURSOR QtWidgetsBackend::setCursor(HCURSOR cursor)
{
    const HCURSOR previous = shownCursor_;
    if (cursor == WAIT_CURSOR && shownCursor_ != WAIT_CURSOR)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (cursor != WAIT_CURSOR && shownCursor_ == WAIT_CURSOR)
        QApplication::restoreOverrideCursor();
    shownCursor_ = cursor;
    return previous;
}

// Returns the bytes copied without the terminator, cutting the text to fit: "Puzzle" with size 5
// gives "Puzz" and 4.
int QtWidgetsBackend::getWindowText(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const Window* w = FindWindowRecord(hwnd);
    if (!w) return 0;
    QByteArray bytes;
    EncodeCp1252(ControlText(*w), bytes);
    const int n = std::min(static_cast<int>(qstrnlen(bytes.constData(), bytes.size())), size - 1);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

void QtWidgetsBackend::setWindowText(HWND hwnd, LPCSTR text)
{
    if (Window* w = FindWindowRecord(hwnd)) SetControlText(*w, DecodeCp1252(text ? text : ""));
}

}  // namespace

Backend& QtBackend()
{
    static QtWidgetsBackend backend;
    return backend;
}
