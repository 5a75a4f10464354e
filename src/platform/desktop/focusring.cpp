// The focus ring: a widget of its own over the client area, around the control
// with the focus.  Styles draw focus faintly (a one-pixel line near the colour
// of the border), and some not at all until a key has been pressed, so the
// layer draws its own, outside the control, on the window's background.
#include "platform/desktop/focusring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/desktop/frame.h"
#include "platform/desktop/windowtable.h"

namespace {

constexpr char kRingName[] = "brindlox-focus-ring";
constexpr int kReach = kFocusRingGap + kFocusRingWidth;

double Luminance(const QColor& c)
{
    const auto channel = [](double s) {
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// What the ring is drawn on: the class brush, or the theme's window colour where
// the window has none.
QColor BackgroundOf(const QWidget* host)
{
    if (const auto* client = dynamic_cast<const ClientWidget*>(host); client && client->background.isValid())
        return client->background;
    return host->palette().color(QPalette::Window);
}

class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* host) : QWidget(host)
    {
        setObjectName(QLatin1String(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    QPointer<QWidget> control;

    void follow()
    {
        if (!control) {
            hide();
            return;
        }
        const QRect at(control->mapTo(parentWidget(), QPoint(0, 0)), control->size());
        setGeometry(at.adjusted(-kReach, -kReach, kReach, kReach));
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!control) return;
        const QColor colour =
            FocusRingColour(control->palette().color(QPalette::Highlight), BackgroundOf(parentWidget()));
        QPainter p(this);
        const int w = width(), h = height(), k = kFocusRingWidth;
        p.fillRect(0, 0, w, k, colour);
        p.fillRect(0, h - k, w, k, colour);
        p.fillRect(0, k, k, h - 2 * k, colour);
        p.fillRect(w - k, k, k, h - 2 * k, colour);
    }
};

FocusRing* RingIn(QWidget* host, bool make)
{
    auto* ring = host->findChild<FocusRing*>(QLatin1String(kRingName), Qt::FindDirectChildrenOnly);
    if (!ring && make) ring = new FocusRing(host);
    return ring;
}

// The control of ours that widget belongs to, if it is one (a child window, or a
// message box's button).
QWidget* ControlOf(QWidget* widget)
{
    const Window* w = FindWindowRecord(OwningHwnd(widget));
    if (w && w->parent && w->widget && w->widget->parentWidget()) return w->widget;
    // The OK of a message box, which is Qt's own box, but the layer's to show.
    if (qobject_cast<QAbstractButton*>(widget) && qobject_cast<QMessageBox*>(widget->window()) &&
        widget->parentWidget())
        return widget;
    return nullptr;
}

// Where a control's ring is drawn: its window's client area, or for a message
// box's button, which sits tight in a button row, the box itself.
QWidget* HostOf(QWidget* control)
{
    return qobject_cast<QMessageBox*>(control->window()) ? control->window() : control->parentWidget();
}

void FocusChanged(QWidget* old, QWidget* now)
{
    QWidget* was = old ? ControlOf(old) : nullptr;
    QWidget* is = now ? ControlOf(now) : nullptr;
    if (was && was != is)
        if (FocusRing* ring = RingIn(HostOf(was), false)) {
            ring->control = nullptr;
            ring->hide();
        }
    if (is) {
        FocusRing* ring = RingIn(HostOf(is), true);
        ring->control = is;
        ring->follow();
    }
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusRingColour(const QColor& highlight, const QColor& background)
{
    // Towards black on a light background, towards white on a dark one, in
    // steps small enough to stop close to the bound.
    const QColor end = Luminance(background) >= 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor c = highlight;
    for (int step = 1; step <= 40 && ContrastRatio(c, background) < kFocusRingContrast; ++step) {
        const double t = step / 40.0;
        c = QColor::fromRgbF(static_cast<float>(highlight.redF() + (end.redF() - highlight.redF()) * t),
                             static_cast<float>(highlight.greenF() + (end.greenF() - highlight.greenF()) * t),
                             static_cast<float>(highlight.blueF() + (end.blueF() - highlight.blueF()) * t));
    }
    return c;
}

void InstallFocusRing()
{
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, &FocusChanged);
}
