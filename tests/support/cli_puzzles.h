// Puzzles for the companion's tests, made by the window's own code: Load WAV,
// the text set into real edit fields, Save Puzzle.
#pragma once

#include <string>

#include "support/files.h"

// Saves title and quote (Windows-1252, as the fields hold them) with the WAV
// image wav as the puzzle at path, the way the window does.
void SaveWithWindow(const std::string& path, const std::string& title, const std::string& quote,
                    const Bytes& wav);
