// What every command that writes files checks of an output before it writes.
#pragma once

#include <string>

// Empty when the file at path may be written; else why not: it exists and force
// is off.
std::string RefuseOutput(const std::string& path, bool force);

// Whether path and other name the same existing file, by any of its names.
bool SameFile(const std::string& path, const std::string& other);

// Makes the folders above path that are missing; false, with the one that could
// not be made in failed and errno set.
bool MakeFoldersFor(const std::string& path, std::string& failed);
