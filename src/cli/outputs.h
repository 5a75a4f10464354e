// What every command that writes files checks of an output before it writes,
// and the safe save of bytes made on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Empty when the file at path may be written; else why not: it exists and force
// is off.
std::string RefuseOutput(const std::string& path, bool force);

// Whether path and other name the same existing file, by any of its names.
bool SameFile(const std::string& path, const std::string& other);

// Saves exactly size bytes through the layer's safe save: make is called with a
// put that writes the next bytes (false, errno set, if they did not go) and
// returns false when it fails, with problem set.  Nothing is left behind on
// failure.  True when the file holds the bytes.
bool SaveMade(const std::string& path, uint64_t size,
              const std::function<bool(const std::function<bool(const char*, size_t)>& put,
                                       std::string& problem)>& make,
              std::string& problem);
