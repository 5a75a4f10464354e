// How far the sound that sndPlaySound started has got: for a player that shows its
// progress and waits for its end.  Internal to the layer and its companions.
#pragma once

#include <cstdint>

// True while a sound plays and has not reached its end; *frames is set to the
// frames handed to the device so far (0 with nothing playing).
bool PlaybackPosition(uint64_t* frames);

// Holds the playing sound where it is (the device is fed silence meanwhile), or
// lets it go on; a new sndPlaySound plays at once either way.
void PausePlayback(bool paused);
