// Files dropped on a window from the file manager (SHELL): the window says it
// takes them, then hears WM_DROPFILES with a handle to the dropped paths.
//
// Implemented:
//  [x] DragAcceptFiles, DragQueryFile (a count, a path, the length of one),
//      DragFinish; WM_DROPFILES posted to the window once the drop is over
//      (never lost to a full queue), so that what the window does with it, a
//      box or a dialog, never holds up the drag's source
//  [x] local files only, each path the file system's own bytes
//  [x] a drop on a control (an edit included) goes to the nearest window up
//      from it that takes files; text dragged from field to field stays text
// Left out:
//  [ ] DragQueryPoint: the program does not ask where the files fell.
#pragma once

#include "platform/windows.h"

typedef HANDLE HDROP;

constexpr UINT WM_DROPFILES = 0x0233;

// Makes hwnd take files dropped on it (fAccept TRUE) or no more (FALSE).
void DragAcceptFiles(HWND hwnd, BOOL fAccept);
// With iFile 0xFFFF: the number of files dropped.  Otherwise copies the path of
// file iFile into lpszFile (at most cb - 1 bytes and a zero byte) and returns
// its length; with a null lpszFile, only the length.  0 for a bad handle or index.
UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cb);
// Releases the handle.
void DragFinish(HDROP hDrop);
