// Filtering what is pasted or dropped into the edit controls.
#include "platform/desktop/edits.h"

#include <QMimeData>
#include <algorithm>

LineEdit::LineEdit(QWidget* parent) : Cp1252Edit<QLineEdit>(parent)
{
    // QLineEdit has no single hook for paste, drop and middle-click insertion:
    // every user edit is checked here and what was inserted is filtered.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
}

void LineEdit::edited(const QString& now)
{
    if (fixing_) return;
    const QString before = last_;
    // The inserted run ends at the cursor; what follows it is unchanged.
    int end = cursorPosition();
    if (hasSelectedText()) end = std::max(end, selectionEnd());
    int tail = static_cast<int>(std::min(now.size() - end, before.size()));
    if (tail < 0 || now.right(tail) != before.right(tail)) {
        tail = 0;
        while (tail < now.size() && tail < before.size() &&
               now[now.size() - 1 - tail] == before[before.size() - 1 - tail])
            ++tail;
        end = static_cast<int>(now.size()) - tail;
    }
    int start = 0;
    const int maxStart = std::min(end, static_cast<int>(before.size()) - tail);
    while (start < maxStart && now[start] == before[start]) ++start;
    const QString inserted = now.mid(start, end - start);
    const QString kept = FilterCp1252(inserted, uppercase);
    if (kept == inserted) {
        last_ = now;
        return;
    }
    const QString fixed = now.left(start) + kept + now.mid(end);
    fixing_ = true;
    setText(fixed);
    setCursorPosition(start + static_cast<int>(kept.size()));
    fixing_ = false;
    last_ = fixed;
}

void TextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) return;
    QString text = source->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    textCursor().insertText(FilterCp1252(text, uppercase));
    ensureCursorVisible();
}
