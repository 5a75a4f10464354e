// The main window in a light and a dark theme: text on the layer's own white
// background stays readable, and the theme's own controls keep its palette.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMetaEnum>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "platform/desktop/focusring.h"
#include "platform/desktop/windowtable.h"
#include "shell/shell.h"
#include "state/state.h"

namespace {

// WCAG 2 relative luminance and contrast ratio.
double Luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a reader sees in a part of a picture: the background is its commonest
// colour, the text the pixel that stands out from it most.
struct Reading {
    QRgb background = 0;
    double contrast = 1;
    int inked = 0;  // pixels that are not the background
};

Reading Read(const QImage& picture, const QRect& area)
{
    std::map<QRgb, int> count;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++count[picture.pixel(x, y) | 0xFF000000u];
    Reading r;
    r.background = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) {
                       return a.second < b.second;
                   })->first;
    for (const auto& [colour, n] : count) {
        if (colour == r.background) continue;
        r.inked += n;
        r.contrast = std::max(r.contrast, Contrast(colour, r.background));
    }
    return r;
}

QPalette DarkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, window.lighter(150));
    p.setColor(QPalette::Midlight, window.lighter(125));
    p.setColor(QPalette::Mid, window.darker(120));
    p.setColor(QPalette::Dark, window.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7f, 0x7f, 0x7f));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7f, 0x7f, 0x7f));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7f, 0x7f, 0x7f));
    return p;
}

// The program's main window, made as WINMAIN makes it, and ended as the close box ends it.
class MainWindowInTheme : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        saved_ = QApplication::palette();
        const bool dark = std::string(GetParam()) == "dark";
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
        // Registered already when another test ran WINMAIN in this process.
        static const bool registered = Register(1) != FALSE || FindClass(szAppName) != nullptr;
        ASSERT_TRUE(registered);
        hWndMain = Create(1, SW_SHOWNORMAL);
        ASSERT_NE(hWndMain, 0);
        window_ = WidgetFromHwnd(hWndMain);
        SetWindowText(hTitleEdit, "Moon River");
        SetWindowText(hQuoteEdit, "THE MOON IS A BALLOON");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    void TearDown() override
    {
        if (window_) {
            window_->close();
            MSG msg{};
            while (GetMessage(&msg, 0, 0, 0)) {  // up to the quit that WM_DESTROY posts
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        QApplication::setPalette(saved_);
    }

    // The picture of the window and where a control sits in it.
    QRect Where(HWND hwnd, const QImage& picture) const
    {
        const QWidget* w = WidgetFromHwnd(hwnd);
        const qreal ratio = picture.devicePixelRatio();
        const QRect r(w->mapTo(window_, QPoint(0, 0)), w->size());
        return QRect((r.topLeft() * ratio), r.size() * ratio).adjusted(3, 3, -3, -3);
    }

    QPalette saved_;
    QWidget* window_ = nullptr;
};

}  // namespace

// Every text in the window stands out from what is behind it by at least 4.5:1;
// the labels' background is the class brush, white.
TEST_P(MainWindowInTheme, EveryTextIsReadable)
{
    const QImage picture = window_->grab().toImage();
    const std::pair<HWND, const char*> texts[] = {
        {hTitleLabel, "title label"}, {hQuoteLabel, "quote label"}, {hTitleEdit, "title"},
        {hQuoteEdit, "quote"},        {hPlayButton, "Play"},        {hLoadPuzzleButton, "Load Puzzle"},
        {hLoadWavButton, "Load WAV"}, {hSaveWavButton, "Save WAV"}, {hSavePuzzleButton, "Save Puzzle"},
    };
    for (const auto& [hwnd, what] : texts) {
        SCOPED_TRACE(what);
        const Reading r = Read(picture, Where(hwnd, picture));
        EXPECT_GE(r.contrast, 4.5) << "on " << QColor(r.background).name().toStdString();
        EXPECT_GT(r.inked, 40) << "hardly any text to be seen";
    }
    for (HWND label : {hTitleLabel, hQuoteLabel})
        EXPECT_EQ(Read(picture, Where(label, picture)).background, qRgb(255, 255, 255));
}

// The edits and buttons are the theme's: their palette is the application's.
TEST_P(MainWindowInTheme, EditsAndButtonsKeepTheThemesPalette)
{
    const QPalette::ColorRole roles[] = {QPalette::Window,    QPalette::WindowText,     QPalette::Base,
                                         QPalette::Text,      QPalette::Button,         QPalette::ButtonText,
                                         QPalette::Highlight, QPalette::HighlightedText};
    for (HWND hwnd : {hTitleEdit, hQuoteEdit, hPlayButton, hLoadPuzzleButton, hLoadWavButton, hSaveWavButton,
                      hSavePuzzleButton}) {
        const QWidget* w = WidgetFromHwnd(hwnd);
        const QPalette theme = QApplication::palette(w);
        for (QPalette::ColorRole role : roles)
            EXPECT_EQ(w->palette().color(role).name().toStdString(), theme.color(role).name().toStdString())
                << w->metaObject()->className() << " "
                << QMetaEnum::fromType<QPalette::ColorRole>().valueToKey(role);
    }
}

INSTANTIATE_TEST_SUITE_P(Fusion, MainWindowInTheme, testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

// The ring's colour stands out from the background it is drawn on, whatever the
// theme's highlight: kept where it does already, moved as little as it takes
// where it does not, even when the two are the same.
TEST(FocusRing, ItsColourStandsOutFromTheBackground)
{
    struct Case {
        QColor highlight, background;
        bool kept;
    };
    const Case cases[] = {
        {QColor(0x30, 0x8c, 0xc6), Qt::white, true},                  // Fusion's light highlight: 3.7:1 alone
        {QColor(0x3d, 0xae, 0xe9), Qt::white, false},                 // Breeze's: 2.5:1
        {QColor(0x00, 0x3a, 0x80), Qt::white, true},                  // dark enough already
        {Qt::white, Qt::white, false},                                // none at all
        {QColor(0x2a, 0x82, 0xda), QColor(0x35, 0x35, 0x35), false},  // on a dark window
        {QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35), false},
        {Qt::black, Qt::black, false},
        {QColor(0x77, 0x77, 0x77), QColor(0x76, 0x76, 0x76), false},  // the middle, where either way is long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highlight.name().toStdString() + " on " + c.background.name().toStdString());
        const QColor ring = FocusRingColour(c.highlight, c.background);
        EXPECT_GE(ContrastRatio(ring, c.background), kFocusRingContrast);
        EXPECT_EQ(ring == c.highlight, c.kept) << ring.name().toStdString();
    }
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), 21.0);
}

// The window starts with the focus in the title, and the ring around it stands
// out from the white it is drawn on, two pixels wide, a pixel out from the field.
TEST_P(MainWindowInTheme, TheFocusStartsInTheTitleWithARingAroundIt)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    EXPECT_EQ(GetFocus(), hTitleEdit);
    QTest::qWait(50);
    const QImage picture = window_->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    const QWidget* title = WidgetFromHwnd(hTitleEdit);
    const QRect field(title->mapTo(window_, QPoint(0, 0)) * ratio, title->size() * ratio);
    const int k = kFocusRingWidth * ratio, gap = kFocusRingGap * ratio;
    const QRgb white = qRgb(255, 255, 255);
    // Along the top and the left edge, the ring's rows and columns and what lies beside them.
    for (int x = field.left(); x <= field.right(); x += 7) {
        SCOPED_TRACE(x);
        for (int i = 1; i <= k; ++i) EXPECT_GE(Contrast(picture.pixel(x, field.top() - gap - i), white), 3.0);
        EXPECT_EQ(picture.pixel(x, field.top() - gap - k - 1) | 0xFF000000u, white);
        for (int i = 1; i <= gap; ++i) EXPECT_EQ(picture.pixel(x, field.top() - i) | 0xFF000000u, white);
    }
    for (int y = field.top(); y <= field.bottom(); y += 5)
        for (int i = 1; i <= k; ++i)
            EXPECT_GE(Contrast(picture.pixel(field.left() - gap - i, y), white), 3.0);

    // On Play the ring moves with the focus.
    SetFocus(hPlayButton);
    QTest::qWait(50);
    const QImage after = window_->grab().toImage();
    EXPECT_EQ(after.pixel(field.center().x(), field.top() - gap - 1) | 0xFF000000u, white);
}
