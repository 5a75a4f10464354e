// play's two ways through a list: sound after sound, and on a terminal the round
// a host runs, with its keys.  Both load a sound as the window loads it.
#pragma once

#include <cstddef>
#include <string>

#include "cli/batch.h"

class CliBackend;
class InputList;
class RoundTerminal;

// The sound the window now holds, and what play shows of it.
struct HeldSoundFacts {
    double seconds = 0;
    int rate = 0;
    std::string title;  // the puzzle's title, or a WAV file's name; for the terminal
};

// Loads file's sound as Load Puzzle or Load WAV would; on failure none is held.
Outcome LoadForPlay(const std::string& file, CliBackend& cli, HeldSoundFacts& facts);

struct RoundSettings {
    double pause = 0;     // seconds between two sounds, counted down
    bool titles = false;  // the title shown beside the place
    bool show = true;     // the display on at all (-q: keys only)
};

// Plays inputs as a round on terminal: the place and the time, keys to pause,
// skip, replay and end.  failed: inputs that failed while gathered.  Returns the
// exit status; a stop signal ends the process once the terminal is given back.
int RunRound(const InputList& inputs, size_t failed, bool batch, const RoundSettings& settings,
             RoundTerminal& terminal, CliBackend& cli);
