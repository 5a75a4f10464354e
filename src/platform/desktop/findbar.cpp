// The help viewer's find bar.
#include "platform/desktop/findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <functional>
#include <utility>

namespace {

// The find field: Enter finds the next match, Shift+Enter the one before, and
// Escape puts the find bar away before it would close the viewer.
class FindField : public QLineEdit {
public:
    FindField(QWidget* parent, std::function<void(bool)> find, std::function<void()> dismiss)
        : QLineEdit(parent), find_(std::move(find)), dismiss_(std::move(dismiss))
    {
    }

protected:
    bool event(QEvent* e) override
    {
        // The viewer's Close action also has Escape as a shortcut. Accepting the override makes Qt
        // deliver the key to this field as an ordinary press, which keyPressEvent turns into
        // dismiss_; otherwise the shortcut would take it and close the window.
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: find_(e->modifiers() & Qt::ShiftModifier); return;
        case Qt::Key_Escape: dismiss_(); return;
        default: QLineEdit::keyPressEvent(e);
        }
    }

private:
    std::function<void(bool)> find_;
    std::function<void()> dismiss_;
};

QToolButton* AddButton(QHBoxLayout* row, QWidget* bar, const QString& text, std::function<void()> press)
{
    auto* button = new QToolButton(bar);
    button->setText(text);
    // With bar as the context object the connection ends when the bar is destroyed, so press
    // cannot run on a dead bar.
    QObject::connect(button, &QToolButton::clicked, bar, std::move(press));
    row->addWidget(button);
    return button;
}

}  // namespace

FindBar::FindBar(QTextBrowser* browser, QWidget* parent) : QWidget(parent), browser_(browser)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    field_ = new FindField(
        this, [this](bool backward) { find(backward, true); }, [this] { dismiss(); });
    field_->setPlaceholderText(QStringLiteral("Find in page"));
    field_->setClearButtonEnabled(true);
    connect(field_, &QLineEdit::textEdited, this, [this] { find(false, false); });
    status_ = new QLabel(this);
    row->addWidget(new QLabel(QStringLiteral("Find:"), this));
    row->addWidget(field_, 1);
    AddButton(row, this, QStringLiteral("Previous"), [this] { find(true, true); });
    AddButton(row, this, QStringLiteral("Next"), [this] { find(false, true); });
    row->addWidget(status_);
    AddButton(row, this, QStringLiteral("Close"), [this] { dismiss(); });
    // An explicit hide keeps the bar out of sight when the viewer shows its children; open()
    // brings it up.
    hide();
}

void FindBar::open()
{
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void FindBar::dismiss()
{
    // The field keeps its text, so findAgain still works while the bar is hidden.
    hide();
    status_->clear();
    browser_->setFocus(Qt::OtherFocusReason);
}

// While the text is being typed the match grows where it stands, and a new
// search starts at the top of what the reader sees.
void FindBar::find(bool backward, bool again)
{
    const QString text = field_->text();
    // The browser's own cursor is the only record of the current match. Left selected, as for Next
    // and Previous, it makes the search begin beyond the match in the chosen direction.
    QTextCursor from = browser_->textCursor();
    if (!again) {
        const QRect view = browser_->viewport()->rect();
        if (!from.hasSelection() || !view.intersects(browser_->cursorRect(from)))
            from = browser_->cursorForPosition(view.topLeft());
        // Collapsing to the start lets a longer text match at the same place: with "he" selected
        // at 10 to 12, typing "hel" searches from 10 and can select 10 to 13. With the selection
        // kept, the search would begin at 12 and skip it.
        from.setPosition(backward ? from.selectionEnd() : from.selectionStart());
    }
    if (text.isEmpty()) {
        browser_->setTextCursor(from);
        status_->clear();
        return;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = browser_->document()->find(text, from, flags);
    // One more search from the far end covers the whole page, so a lone match is found again and
    // only text that is nowhere in the page stays null.
    if (found.isNull()) {
        QTextCursor round(browser_->document());
        round.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = browser_->document()->find(text, round, flags);
    }
    status_->setText(found.isNull() ? QStringLiteral("Not found") : QString());
    // A failed search leaves the cursor alone, so the last match stays selected as the place to go
    // on from.
    if (found.isNull()) return;
    browser_->setTextCursor(found);
    browser_->ensureCursorVisible();
}
