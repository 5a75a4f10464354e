// Work run off the message loop's thread, so that the window stays responsive
// while it runs, and the loop told when it has ended.
//
// Threads: the work runs on a thread of its own, beside the loop; it must not
// call the window, dialog, message box, cursor or sound calls (only the loop's
// thread does), but may call fileio.h's, GlobalAlloc and its fellows, and
// PostMessage.  Whatever it shares with the loop's code it shares through what
// its caller gives it, and the caller must keep that alive until the message.
#pragma once

#include "platform/windows.h"

typedef DWORD (*WORKITEMFN)(LPVOID lpParameter);

// Runs lpWork(lpParameter) on a new thread and, when it returns, posts message
// to hwnd, with wParam 0 and its result as lParam, after everything that thread
// posted.  That message does not count against the queue's size and is never
// lost; a window gone by then does not hear it.  FALSE, with nothing run and
// nothing posted, when no thread can be had.
BOOL QueueWorkItem(WORKITEMFN lpWork, LPVOID lpParameter, HWND hwnd, UINT message);
