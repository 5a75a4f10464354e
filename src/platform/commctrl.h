// The common controls the program uses beyond the standard ones: the progress
// bar, a child window of class PROGRESS_CLASS, created like any control.
//
// Implemented:
//  [x] PBM_SETRANGE (lParam: MAKELPARAM(low, high); 0 to 100 until set),
//      PBM_SETPOS (wParam: the position, held within the range); each returns
//      what it replaced, as on the platform
//  [x] the window text is the bar's accessible name
// Left out:
//  [ ] the other PBM_ messages, and the smooth and vertical styles.
#pragma once

#include "platform/windows.h"

inline constexpr char PROGRESS_CLASS[] = "msctls_progress32";

constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
