// The edit controls' filtering, limits and line breaks.
#include "platform/desktop/edits.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "platform/windows.h"

// ---------------------------------------------------------------- single line

LineEdit::LineEdit(QWidget* parent) : Cp1252Edit<QLineEdit>(parent)
{
    // QLineEdit has no single hook for paste, drop and middle-click insertion:
    // every user edit is checked here and what was inserted is filtered.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
}

QString LineEdit::fit(const QString& text) const
{
    const int room = limit - static_cast<int>(this->text().size() - selectedText().size());
    return text.left(std::max(0, room));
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
    QString kept = FilterCp1252(inserted, uppercase);
    const int room = limit - static_cast<int>(now.size() - inserted.size());
    kept = kept.left(std::max(0, room));
    if (kept == inserted) {
        last_ = now;
        return;
    }
    if (kept.size() < inserted.size()) MessageBeep(0);
    const QString fixed = now.left(start) + kept + now.mid(end);
    fixing_ = true;
    setText(fixed);
    setCursorPosition(start + static_cast<int>(kept.size()));
    fixing_ = false;
    last_ = fixed;
}

// ---------------------------------------------------------------- multi-line

TextEdit::TextEdit(QWidget* parent) : Cp1252Edit<QPlainTextEdit>(parent)
{
    blocks_ = blockTexts();
    QObject::connect(document(), &QTextDocument::contentsChange, this,
                     [this](int position, int, int) { track(position); });
}

QStringList TextEdit::blockTexts() const
{
    // Raw block texts: toPlainText() would turn a no-break space into a space.
    QStringList texts;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) texts.append(b.text());
    return texts;
}

void TextEdit::setRawText(const QString& text)
{
    QStringList lines;
    std::vector<Break> breaks;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            breaks.push_back(CrLf);
            ++i;
        } else {
            breaks.push_back(c == u'\r' ? Cr : Lf);
        }
        start = i + 1;
    }
    lines.append(text.mid(start));
    setting_ = true;
    setPlainText(lines.join(u'\n'));
    setting_ = false;
    blocks_ = blockTexts();
    breaks_ = std::move(breaks);
    breaks_.resize(static_cast<size_t>(std::max<qsizetype>(0, blocks_.size() - 1)), CrLf);
}

QString TextEdit::rawText() const
{
    static const QString kBreakText[] = {QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n")};
    QString text;
    for (qsizetype i = 0; i < blocks_.size(); ++i) {
        if (i > 0) text += kBreakText[breaks_[static_cast<size_t>(i - 1)]];
        text += blocks_[i];
    }
    return text;
}

void TextEdit::track(int position)
{
    if (setting_) return;
    const QStringList now = blockTexts();
    const qsizetype n = blocks_.size(), m = now.size();
    // Lines unchanged at the start and at the end keep the breaks between them.
    // At the start that holds only for breaks before where the change began, so
    // Enter at the end of a line makes the break that follows the line.
    const qsizetype before = document()->findBlock(position).blockNumber();
    qsizetype head = 0;
    while (head < std::min({n - 1, m - 1, before}) && blocks_[head] == now[head]) ++head;
    qsizetype tail = 0;
    while (head + tail < std::min(n, m) && blocks_[n - 1 - tail] == now[m - 1 - tail]) ++tail;
    std::vector<Break> breaks(static_cast<size_t>(m - 1), CrLf);
    for (qsizetype i = 0; i < head; ++i) breaks[static_cast<size_t>(i)] = breaks_[static_cast<size_t>(i)];
    for (qsizetype j = 1; j <= tail; ++j) {
        // The break before the j-th line from the end, unless the head already has it.
        const qsizetype oldAt = n - 1 - j, newAt = m - 1 - j;
        if (oldAt < head || newAt < head) break;
        breaks[static_cast<size_t>(newAt)] = breaks_[static_cast<size_t>(oldAt)];
    }
    blocks_ = now;
    breaks_ = std::move(breaks);
}

int TextEdit::bytesBesideSelection() const
{
    int bytes = 0;
    for (qsizetype i = 0; i < blocks_.size(); ++i) {
        bytes += static_cast<int>(blocks_[i].size());
        if (i > 0) bytes += BreakBytes(breaks_[static_cast<size_t>(i - 1)]);
    }
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return bytes;
    const QTextDocument* doc = document();
    const QTextBlock first = doc->findBlock(cursor.selectionStart());
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    const int chars = cursor.selectionEnd() - cursor.selectionStart();
    int selected = chars;
    for (int b = first.blockNumber(); b < last.blockNumber(); ++b)
        selected += BreakBytes(breaks_[static_cast<size_t>(b)]) - 1;  // one position per break
    return bytes - selected;
}

QString TextEdit::fit(const QString& text) const
{
    int room = limit - bytesBesideSelection();
    qsizetype n = 0;
    for (; n < text.size(); ++n) {
        room -= text[n] == u'\n' ? 2 : 1;
        if (room < 0) break;
    }
    return text.left(n);
}

void TextEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (fit(QStringLiteral("\n")).isEmpty()) {
            MessageBeep(0);
            e->accept();
            return;
        }
        // Shift+Enter would make a line separator within the line, which the code
        // page cannot hold: every Enter is a line break.
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->nativeScanCode(),
                        e->nativeVirtualKey(), e->nativeModifiers(), QStringLiteral("\r"), e->isAutoRepeat(),
                        static_cast<quint16>(e->count()));
        Cp1252Edit<QPlainTextEdit>::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return;
    }
    Cp1252Edit<QPlainTextEdit>::keyPressEvent(e);
}

void TextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) return;
    QString text = source->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString kept = admit(text);
    textCursor().insertText(kept);
    ensureCursorVisible();
}
