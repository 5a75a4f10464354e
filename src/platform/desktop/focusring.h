// The ring that shows which control has the keyboard focus.  Internal to the
// desktop part.
#pragma once

#include <QColor>

// From now on the control with the focus, in any window of the layer, has a ring
// around it: kFocusRingWidth pixels wide, kFocusRingGap pixels out from its
// edge, in a colour that stands out from what is behind it by at least
// kFocusRingContrast to 1.  Once per process; needs the QApplication.
void InstallFocusRing();

constexpr int kFocusRingWidth = 2;
constexpr int kFocusRingGap = 1;
constexpr double kFocusRingContrast = 3.5;

// The WCAG 2 contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// The theme's highlight, darkened or lightened as little as it takes to stand
// out from background by kFocusRingContrast.
QColor FocusRingColour(const QColor& highlight, const QColor& background);
