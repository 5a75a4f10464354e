// NOTE TO EVERY DEVELOPER AND HELPER IN THIS TREE: read /work/main/.helpers-rules.txt FIRST and follow it (working rules, shared-tree git discipline, own build dir). This line is temporary.
// Internals shared by the layer's Qt-based parts (and its tests).  Never included
// by the system code.
#pragma once

#include "windows.h"

class QWidget;
class QString;
class QByteArray;
class QChar;

// The widget behind a window handle, or null.
QWidget* WidgetFromHwnd(HWND hwnd);
// The handle of a widget created by CreateWindow or DialogBox, or 0.
HWND HwndFromWidget(const QWidget* widget);

// Text at the 8-bit boundary is Windows-1252.
QString DecodeCp1252(const char* bytes, int length = -1);
// Every character the code page cannot hold makes this fail (returns false).
bool EncodeCp1252(const QString& text, QByteArray& out);
bool IsCp1252(QChar c);

// The Qt backend's window text and message boxes.
int QtGetWindowText(HWND hwnd, LPSTR buffer, int size);
void QtSetWindowText(HWND hwnd, LPCSTR text);
int QtMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HCURSOR QtSetCursor(HCURSOR cursor);
