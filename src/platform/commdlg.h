// The Open and Save As dialogs (COMMDLG) on QFileDialog, the desktop's own
// dialog where Qt offers it.
//
// Implemented:
//  [x] GetOpenFileName and GetSaveFileName with the filter pairs, the filter
//      index, the returned path and bare name, the owner, an initial
//      directory and a title; OFN_OVERWRITEPROMPT and OFN_FILEMUSTEXIST
//  [x] patterns match names in any case, as on the platform
//  [x] the chosen file's folder becomes the current directory, where the next
//      dialog without an initial directory opens, unless OFN_NOCHANGEDIR
// Left out or simplified:
//  [ ] OFN_HIDEREADONLY is accepted and has nothing to hide: there is no
//      read-only box.
//  [ ] custom filters, hooks, templates and a default extension are ignored:
//      a name is used as typed.
//  [ ] nFileOffset and nFileExtension are filled; the record is not checked
//      against lStructSize.
#pragma once

#include "platform/windows.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of zero-terminated description and pattern strings, ended by an empty one
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based
    LPSTR lpstrFile;     // in: initial name; out: the full path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;  // out: the bare file name
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};

// The record's size as the program states it in lStructSize.
constexpr DWORD OPENFILENAME_SIZE = 72;

BOOL GetOpenFileName(OPENFILENAME* lpofn);
BOOL GetSaveFileName(OPENFILENAME* lpofn);
