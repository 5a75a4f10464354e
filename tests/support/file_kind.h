// The two kinds of file the program loads and saves, for the tests that do the
// same with both.
#pragma once

#include <string>

enum class FileKind { Wav, Puzzle };
const char* NameOf(FileKind kind);  // "WAV", "puzzle"

// Points szFileName at path, then loads or saves it as the kind's button would.
void LoadFile(FileKind kind, const std::string& path);
void SaveFile(FileKind kind, const std::string& path);

// The box of a failed save of the kind, with the system's reason.
std::string SaveError(FileKind kind, const std::string& reason);
