// The folders a batch keeps open for its saves of new files (KeepSaveFolders,
// fileio.h), as the save asks for them.
#pragma once

#include <string>

struct KeptFolder {
    int fd = -1;          // open for saving in (OpenFolder, newfile.h)
    bool synced = false;  // it can be synced
};

// Whether folders are kept.
bool KeepingSaveFolders();
// The folder kept for path, or fd -1.
KeptFolder KeptSaveFolder(const std::string& path);
// Keeps folder, open for saving in and swept of old temporaries, for the saves to
// come into path; false where none are kept or path has one, and the caller
// keeps its descriptor.
bool KeepOpenFolder(const std::string& path, int folder, bool synced);
