// Sound images encoded by libsndfile itself, in any of its WAV encodings (and
// other containers), for tests that need more than the plain PCM of MakeWav.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "support/files.h"

// Samples (interleaved, full scale 32-bit) encoded as subformat (SF_FORMAT_PCM_16,
// SF_FORMAT_IMA_ADPCM and the like) in container, WAV unless told otherwise.
Bytes Encode(int subformat, int rate, int channels, const std::vector<int32_t>& samples,
             int container = SF_FORMAT_WAV);

// A WAV image of a tone, frames long, so encoded.
Bytes EncodedWav(int subformat, int rate, int channels, int frames);
