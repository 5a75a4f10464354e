// Stopping on a signal, one way for every command: the signal is caught and kept,
// the command ends at a point of its own (a batch hands out no more files, play
// stops the sound and gives the terminal back), then ends as the signal would have.
#pragma once

// Catches SIGINT and SIGTERM, and SIGHUP too when hangup holds (unless it was
// ignored when the program started, as under nohup).  System calls under way go
// on (SA_RESTART); poll and sleeps still return early.  onStop, if given, is
// called from the handler, so it must be async-signal-safe.
void CatchStops(void (*onStop)() = nullptr, bool hangup = false);

// The last signal that asked to stop, or 0.
int StopSignal();

// Ends the process as the signal would have, once the command has said what it
// has to say.
[[noreturn]] void EndBySignal(int signal);
