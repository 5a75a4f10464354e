// Start-up work moved off the way to the first frame.
#include "platform/desktop/startup.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

#include "platform/core/dynlib.h"

namespace {

// A style's icon read at the first question asked of it other than whether it
// is null: the extension buttons' icons are the style's own pictures, never null.
class DeferredIconEngine final : public QIconEngine {
public:
    DeferredIconEngine(QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : style_(style), which_(which), widget_(const_cast<QWidget*>(widget))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return read_ && icon_.isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override
    {
        auto* copy = new DeferredIconEngine(style_, which_, widget_);
        copy->icon_ = icon_;
        copy->read_ = read_;
        return copy;
    }

private:
    const QIcon& icon()
    {
        if (!read_) {
            icon_ = style_ ? style_->standardIcon(which_, nullptr, widget_) : QIcon();
            read_ = true;
        }
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QPointer<QWidget> widget_;
    QIcon icon_;
    bool read_ = false;
};

class DeferredIconStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        // With an option the icon may depend on it, so it is read now.
        const bool extension =
            which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton;
        if (option || !extension) return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new DeferredIconEngine(baseStyle(), which, widget));
    }
};

}  // namespace

void DeferStandardIcons() { QApplication::setStyle(new DeferredIconStyle); }

void KeepOffThisProcessor(std::jthread& thread)
{
    const int here = sched_getcpu();
    cpu_set_t allowed;
    if (here < 0 || pthread_getaffinity_np(thread.native_handle(), sizeof allowed, &allowed) != 0) return;
    if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
    CPU_CLR(here, &allowed);
    pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

// The library is only looked up, never loaded: a Qt that does not use it has
// nothing to wait for.
std::jthread ReadFontConfiguration()
{
    decltype(&FcInit) init = nullptr;
    if (!OpenLibrary("libfontconfig.so.1", {Symbol("FcInit", init)}, true)) return {};
    std::jthread thread([init] { init(); });
    KeepOffThisProcessor(thread);
    return thread;
}
