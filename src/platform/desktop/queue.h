// The application queue and key routing.  Key presses on our widgets become
// WM_KEYDOWN/WM_KEYUP messages in the queue; the original QKeyEvent waits in a
// side table until the control's default handling delivers it.  Internal to the
// desktop part.
#pragma once

#include "platform/windows.h"

class QKeyEvent;

// Puts a message at the end of the queue; false when its part of the queue is
// full, unless always, which puts it there regardless.  The loop's thread only.
bool Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool posted, bool always = false);
// Whether the caller runs on the message loop's thread (the application's).
bool OnLoopThread();
// Wakes a waiting GetMessage with a WM_NULL for hwnd (outside the posted limit).
void WakeMessageLoop(HWND hwnd);

// The key event a WM_KEYDOWN/WM_KEYUP stands for, or null once it is gone.
const QKeyEvent* PendingKeyEvent(LPARAM token);
// Delivers that key event to its widget (the default handling of the message).
void DeliverKey(LPARAM token);
// Forgets a key event that was consumed instead.
void DropPendingKey(LPARAM token);
