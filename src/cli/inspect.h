// What info tells of one file: its kind, its text and its sound's facts, found by
// the system's own routines without reading the whole sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "puzzle/puzzle.h"

struct FileFacts {
    FileType kind = FileType::Unknown;
    std::optional<std::string> title;  // Windows-1252, as stored (puzzles only)
    std::optional<std::string> quote;
    std::optional<uint64_t> soundBytes;
    std::optional<int32_t> sampleRate;  // as GetSamplesPerSec finds it
    bool accepted = false;              // whether Load WAV would keep the sound
    std::optional<int> channels;        // where libsndfile reads the sound
    std::optional<std::string> encoding;
    std::optional<double> duration;    // seconds
    std::optional<std::string> error;  // in the locale's encoding
};

FileFacts InspectFile(const std::string& path);

// InspectFile in two steps, for a caller that walks what turns out to be a
// folder.  Opens path, as OpenForReading does but for one call: O_NONBLOCK, which
// keeps the open of a FIFO from waiting, is left on, since Linux ignores it on
// the regular files that are the only ones read.  The descriptor, or -1 with errno.
int OpenToInspect(const std::string& path);
// The facts of what OpenToInspect opened (anything but a regular file is an
// error), closing fd; but a folder, where folder is given, is left open and
// *folder set, its facts the error a folder has.
FileFacts InspectOpen(int fd, bool* folder = nullptr);

// The facts as info --json prints them: one JSON object and its line feed,
// written into room, which is grown as the line needs and kept for the next.
std::string_view FactsAsJsonLine(const std::string& path, const FileFacts& facts, std::vector<char>& room);

// Reads up to count bytes from the start of fd, leaving its offset where it was;
// the number read, or -1.  once stops after the first read that brings anything.
long ReadStart(int fd, char* to, size_t count, bool once = false);

// The message for a file that is neither a puzzle nor a WAV file.
extern const char kNotPuzzleOrWav[];
