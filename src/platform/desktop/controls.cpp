// The standard controls as Qt widgets.
#include "platform/desktop/controls.h"

#include "platform/commctrl.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "platform/desktop/edits.h"
#include "platform/desktop/focusring.h"
#include "platform/desktop/frame.h"

namespace {

// Builds the Qt widget for a window record by its class kind, then reads and writes text by that
// same kind. The casts in ControlText and SetControlText hold only because MakeControl fixes the
// widget type for each kind, so the three must change together. A button click goes the other way,
// as WM_COMMAND to the parent's procedure. LabelEdits compares geometry, so it needs the children
// created and placed first.
void OnClicked(HWND button)
{
    EventScope scope;
    const Window* w = FindWindowRecord(button);
    if (!w || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELPARAM(button, BN_CLICKED));
}

// Text drawn straight on a background the layer paints takes a colour that stands
// out from it; the theme's text colour is made for the theme's window colour.
void ContrastWithHost(QWidget* control, const QWidget* host)
{
    // A host that is no ClientWidget, or has no valid background, leaves the control on the
    // theme's palette.
    const auto* client = dynamic_cast<const ClientWidget*>(host);
    if (!client || !client->background.isValid()) return;
    const QColor ink = client->background.lightnessF() >= 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    QPalette pal;  // only these roles: the rest follow the theme
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Text, ink);
    control->setPalette(pal);
}

}  // namespace

void PaintBackground(ClientWidget* client, HBRUSH brush)
{
    // Any other brush leaves the background as it was; the repaint is requested either way.
    if (brush == kWhiteBrush) client->background = Qt::white;
    client->update();
}

QWidget* MakeControl(const Window& w, const QString& text, QWidget* host)
{
    const HWND hwnd = w.hwnd;
    InstallFocusRing();  // the focus shows on every control, whatever the style
    switch (w.cls->kind) {
    case Kind::Button: {
        if (IsCheckBox(w.style)) {
            auto* c = new QCheckBox(text, host);
            QObject::connect(c, &QCheckBox::clicked, c, [hwnd] { OnClicked(hwnd); });
            ContrastWithHost(c, host);
            return c;
        }
        auto* b = new QPushButton(text, host);
        b->setAutoDefault(false);
        // Only the look: Enter in a dialog is IsDialogMessage's, and sends IDOK.
        b->setDefault((w.style & 0xF) == BS_DEFPUSHBUTTON);
        QObject::connect(b, &QPushButton::clicked, b, [hwnd] { OnClicked(hwnd); });
        return b;
    }
    case Kind::Progress: {
        auto* bar = new QProgressBar(host);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setAccessibleName(text);
        return bar;
    }
    case Kind::Static: {
        auto* l = new QLabel(host);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(((w.style & 0x3) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        l->setText(text);
        ContrastWithHost(l, host);
        return l;
    }
    case Kind::Edit:
        if (w.style & ES_MULTILINE) {
            auto* e = new TextEdit(host);
            e->uppercase = (w.style & ES_UPPERCASE) != 0;
            e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            e->setWordWrapMode(QTextOption::WordWrap);
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (!(w.style & WS_BORDER)) e->setFrameShape(QFrame::NoFrame);
            return e;
        } else {
            auto* e = new LineEdit(host);
            e->uppercase = (w.style & ES_UPPERCASE) != 0;
            e->setFrame((w.style & WS_BORDER) != 0);
            return e;
        }
    case Kind::Frame: {
        auto* c = new ClientWidget(host);
        PaintBackground(c, w.cls->background);
        return c;
    }
    }
    return nullptr;
}

QString ControlText(const Window& w)
{
    QWidget* widget = w.widget;
    if (!widget) return QString();
    switch (w.cls->kind) {
    case Kind::Button: return static_cast<QAbstractButton*>(widget)->text();
    case Kind::Static: return static_cast<QLabel*>(widget)->text();
    case Kind::Progress: return widget->accessibleName();
    case Kind::Edit:
        if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
        return static_cast<TextEdit*>(widget)->rawText();
    case Kind::Frame: return widget->windowTitle();
    }
    return QString();
}

void SetControlText(Window& w, const QString& text)
{
    QWidget* widget = w.widget;
    if (!widget) return;
    switch (w.cls->kind) {
    case Kind::Button: static_cast<QAbstractButton*>(widget)->setText(text); break;
    case Kind::Static: static_cast<QLabel*>(widget)->setText(text); break;
    case Kind::Progress: widget->setAccessibleName(text); break;
    case Kind::Edit:
        if (auto* line = dynamic_cast<LineEdit*>(widget))
            line->setShownText(text);
        else
            static_cast<TextEdit*>(widget)->setRawText(text);
        break;
    case Kind::Frame: widget->setWindowTitle(text); break;
    }
}

bool IsCheckBox(DWORD style) { return (style & 0xF) == BS_AUTOCHECKBOX; }

namespace {

// A control that ends just left of r on its row (their vertical middles within
// a few pixels), or that starts just right of it.
bool BesideOnRow(const QRect& r, const QRect& other, bool left, int gap)
{
    if (std::abs(other.center().y() - r.center().y()) > gap) return false;
    const int between = left ? r.left() - (other.right() + 1) : other.left() - (r.right() + 1);
    return between >= 0 && between <= gap;
}

// The text of a control as a name: its mnemonic marks taken out.
QString PlainName(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1String("\x01"), QLatin1String("&"));
    return text;
}

// An edit with no label above it, in a row such as "[x] Match loudness at [-16]
// LUFS", is named by the check box or static just left of it and described by
// the static just right of it (its unit).
void NameFromRow(const Window& parent, const Window& edit)
{
    constexpr int kRowGap = 12;
    const QRect er = edit.widget->geometry();
    for (HWND h : parent.children) {
        const Window* other = FindWindowRecord(h);
        if (!other || other == &edit || !other->widget) continue;
        const QRect r = other->widget->geometry();
        if ((other->cls->kind == Kind::Static || other->cls->kind == Kind::Button) &&
            BesideOnRow(er, r, true, kRowGap))
            edit.widget->setAccessibleName(PlainName(ControlText(*other)));
        else if (other->cls->kind == Kind::Static && BesideOnRow(er, r, false, kRowGap))
            edit.widget->setAccessibleDescription(ControlText(*other));
    }
}

}  // namespace

// An edit's label is the static control whose rectangle ends directly above it
// (within a few pixels) in the same parent, whichever was created first.
void LabelEdits(const Window& parent)
{
    constexpr int kGap = 6;
    for (HWND e : parent.children) {
        const Window* edit = FindWindowRecord(e);
        if (!edit || edit->cls->kind != Kind::Edit || !edit->widget) continue;
        const QRect er = edit->widget->geometry();
        QLabel* best = nullptr;
        int bestGap = kGap + 1;
        for (HWND s : parent.children) {
            const Window* label = FindWindowRecord(s);
            if (!label || label->cls->kind != Kind::Static || !label->widget) continue;
            const QRect sr = label->widget->geometry();
            const int gap = er.top() - (sr.bottom() + 1);
            if (gap < 0 || gap >= bestGap) continue;
            if (sr.right() < er.left() || sr.left() > er.right()) continue;
            best = static_cast<QLabel*>(label->widget.data());
            bestGap = gap;
        }
        if (best)
            best->setBuddy(edit->widget);
        else
            NameFromRow(parent, *edit);
    }
}

LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* box = qobject_cast<QCheckBox*>(WidgetFromHwnd(hwnd));
    if (!box || (message != BM_GETCHECK && message != BM_SETCHECK))
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == BM_SETCHECK) box->setChecked(wParam == BST_CHECKED);
    return box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

LRESULT ProgressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* bar = qobject_cast<QProgressBar*>(WidgetFromHwnd(hwnd));
    if (!bar) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == PBM_SETRANGE) {
        const LRESULT old = MAKELPARAM(bar->minimum(), bar->maximum());
        bar->setRange(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
        return old;
    }
    if (message == PBM_SETPOS) {
        const LRESULT old = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
        bar->setValue(std::clamp(static_cast<int>(wParam), bar->minimum(), bar->maximum()));
        return old;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != EM_LIMITTEXT) return DefWindowProc(hwnd, message, wParam, lParam);
    // Zero lifts the limit. Text already in the edit is not cut here.
    const int limit = wParam == 0 ? INT_MAX : wParam;
    if (auto* line = dynamic_cast<LineEdit*>(WidgetFromHwnd(hwnd)))
        line->limit = limit;
    else if (auto* text = dynamic_cast<TextEdit*>(WidgetFromHwnd(hwnd)))
        text->limit = limit;
    return 0;
}
