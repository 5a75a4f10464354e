// The standard controls ("button", "static", "edit") as Qt widgets, and the text
// of any window.  Internal to the desktop part.
#pragma once

#include <QString>
#include <QWidget>

#include "platform/desktop/windowtable.h"

// The stock objects GetStockObject and LoadIcon know.
constexpr HBRUSH kWhiteBrush = 1;
constexpr HICON kApplicationIcon = 1;

// Makes the widget for a child window of its class and style, inside host.
QWidget* MakeControl(const Window& w, const QString& text, QWidget* host);
class ClientWidget;
// Paints a client area with a class brush (only the white one exists).
void PaintBackground(ClientWidget* client, HBRUSH brush);
// A window's text as the user sees it; an edit's line breaks come back as CR LF.
QString ControlText(const Window& w);
void SetControlText(Window& w, const QString& text);
// The edit class's procedure: EM_LIMITTEXT, then the default handling.
LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The button class's: BM_GETCHECK and BM_SETCHECK of a check box.
LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The progress bar's: PBM_SETRANGE and PBM_SETPOS.
LRESULT ProgressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Whether a button of this style is a check box rather than a push button.
bool IsCheckBox(DWORD style);
// Gives each edit of parent the label that sits directly above it as its buddy,
// which also makes the label's text the edit's accessible name; an edit with
// none is named by the control on its row just left of it.
void LabelEdits(const Window& parent);
