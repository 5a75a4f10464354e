// Message boxes and cursors on Qt.
#include <QApplication>
#include <QCursor>
#include <QMessageBox>

#include "qtlayer.h"

namespace {

constexpr HCURSOR ARROW_CURSOR = 1;
constexpr HCURSOR WAIT_CURSOR = 2;

// Tells whether QtSetCursor has a wait cursor on Qt's override stack.
HCURSOR shownCursor = ARROW_CURSOR;

}  // namespace

int QtMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT)
{
    QMessageBox box(QMessageBox::NoIcon, DecodeCp1252(caption ? caption : "Error"),
                    DecodeCp1252(text ? text : ""), QMessageBox::Ok, WidgetFromHwnd(owner));
    // Keeps Qt from reading text with angle brackets as markup.
    box.setTextFormat(Qt::PlainText);
    // The wait cursor must not hide the pointer over a box that asks for a click.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    return IDOK;
}

HCURSOR LoadCursor(HINSTANCE, LPCSTR lpCursorName)
{
    if (lpCursorName == IDC_WAIT) return WAIT_CURSOR;
    if (lpCursorName == IDC_ARROW) return ARROW_CURSOR;
    return 0;
}

// Pushes an override only on the change to the wait cursor and pops it only on the change away,
// because Qt stacks overrides: wait, wait, arrow makes one push and one pop. The previous cursor
// is returned so a caller can put it back.
HCURSOR QtSetCursor(HCURSOR cursor)
{
    const HCURSOR previous = shownCursor;
    if (cursor == WAIT_CURSOR && shownCursor != WAIT_CURSOR)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (cursor != WAIT_CURSOR && shownCursor == WAIT_CURSOR)
        QApplication::restoreOverrideCursor();
    shownCursor = cursor;
    return previous;
}
