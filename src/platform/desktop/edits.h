// The edit controls: a QLineEdit and a QPlainTextEdit that take only what
// Windows-1252 holds, capitalised for ES_UPPERCASE, up to a limit in bytes as the
// program stores them.  Refused input sounds the bell.  Internal to the desktop part.
#pragma once

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/desktop/text.h"
#include "platform/windows.h"

// The most bytes the user may enter before EM_LIMITTEXT says otherwise.
constexpr int kDefaultEditLimit = 30000;

// What both kinds share: every way text comes in from the user (keys, input
// methods) is filtered to the code page and cut to what fits.
template <class Base>
class Cp1252Edit : public Base {
public:
    using Base::Base;
    bool uppercase = false;
    int limit = kDefaultEditLimit;

protected:
    // What of text (already in the code page) fits in place of the selection.
    virtual QString fit(const QString& text) const = 0;

    // What may be inserted of text, capitalised if asked; beeps if that is not
    // all of it.
    QString admit(const QString& text) const
    {
        const QString kept = fit(FilterCp1252(text, uppercase));
        if (kept.size() < text.size()) MessageBeep(0);
        return kept;
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        const QString text = e->text();
        // Keys without printable text (Backspace, arrows, shortcuts) insert nothing.
        if (text.isEmpty() || !text.at(0).isPrint() || (e->modifiers() & Qt::ControlModifier)) {
            Base::keyPressEvent(e);
            return;
        }
        const QString kept = admit(text);
        if (kept == text) {
            Base::keyPressEvent(e);
            return;
        }
        if (kept.isEmpty()) {
            e->accept();  // refused
            return;
        }
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                       e->nativeModifiers(), kept, e->isAutoRepeat(), static_cast<quint16>(e->count()));
        Base::keyPressEvent(&copy);
        e->setAccepted(copy.isAccepted());
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        const QString kept = admit(e->commitString());
        if (kept == e->commitString()) {
            Base::inputMethodEvent(e);
            return;
        }
        QInputMethodEvent copy(e->preeditString(), e->attributes());
        copy.setCommitString(kept, e->replacementStart(), e->replacementLength());
        Base::inputMethodEvent(&copy);
    }
};

class LineEdit : public Cp1252Edit<QLineEdit> {
public:
    explicit LineEdit(QWidget* parent);
    void setShownText(const QString& text)
    {
        last_ = text;
        setText(text);
    }

protected:
    QString fit(const QString& text) const override;

private:
    void edited(const QString& now);

    QString last_;
    bool fixing_ = false;
};

// Keeps the line break each line ended with when its text was set (CR LF, a
// lone CR or a lone LF), so the text comes back byte for byte; breaks the user
// makes are CR LF.
class TextEdit : public Cp1252Edit<QPlainTextEdit> {
public:
    explicit TextEdit(QWidget* parent);
    void setRawText(const QString& text);
    QString rawText() const;

protected:
    QString fit(const QString& text) const override;
    void keyPressEvent(QKeyEvent* e) override;
    // Paste and drop.
    void insertFromMimeData(const QMimeData* source) override;

private:
    enum Break : uint8_t { CrLf, Cr, Lf };
    static int BreakBytes(Break b) { return b == CrLf ? 2 : 1; }
    QStringList blockTexts() const;
    // Follows the document after a change that began at position: breaks between
    // unchanged lines keep theirs, new ones are CR LF.
    void track(int position);
    // Bytes the text would take with the selection taken out.
    int bytesBesideSelection() const;

    QStringList blocks_;
    std::vector<Break> breaks_;  // breaks_[i] ends block i
    bool setting_ = false;
};
