// The edit controls: a QLineEdit and a QPlainTextEdit that take only what
// Windows-1252 holds, capitalised for ES_UPPERCASE.  Internal to the desktop part.
#pragma once

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/desktop/text.h"

// Edit behaviour shared by both kinds: typed and committed text is filtered to what
// the code page holds, and capitalised for ES_UPPERCASE.
template <class Base>
class Cp1252Edit : public Base {
public:
    using Base::Base;
    bool uppercase = false;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const QString text = e->text();
        const QString kept = FilterCp1252(text, uppercase);
        if (kept == text) {
            Base::keyPressEvent(e);
            return;
        }
        if (kept.isEmpty()) {
            e->accept();  // refused
            return;
        }
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(),
                       e->nativeVirtualKey(), e->nativeModifiers(), kept, e->isAutoRepeat(),
                       static_cast<quint16>(e->count()));
        Base::keyPressEvent(&copy);
        e->setAccepted(copy.isAccepted());
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        const QString kept = FilterCp1252(e->commitString(), uppercase);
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

private:
    void edited(const QString& now);

    QString last_;
    bool fixing_ = false;
};

class TextEdit : public Cp1252Edit<QPlainTextEdit> {
public:
    using Cp1252Edit<QPlainTextEdit>::Cp1252Edit;

protected:
    // Paste and drop.
    void insertFromMimeData(const QMimeData* source) override;
};
