// The sound of a conversion with a loudness to reach, as the resampler gave it,
// kept for the passes after the first: an unnamed temporary file of floats in
// $TMPDIR (O_TMPFILE), so that memory stays the same whatever the length, and
// the page cache, not the process, holds what fits.  The rehearsal that reaches
// a loudness keeps in one the very bytes of the output's samples.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "conversion/stages.h"

class Spool {
public:
    explicit Spool(int channels) : channels_(static_cast<size_t>(channels)) {}
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Makes the file; false (errno set) when no temporary file can be had.
    bool open();
    // Appends count frames; false (errno set) when they do not go.
    bool write(const float* frames, size_t count) { return put(frames, count * channels_ * sizeof(float)); }
    // Appends size bytes of anything, where the file keeps other than floats.
    bool put(const void* data, size_t size);
    // Reads up to size bytes from where the last read ended: how many, 0 at
    // the end, -1 (errno set) on a read error.
    ssize_t get(void* to, size_t size);
    // Reads the next block from the start, once write() is done: empty at the
    // end; false (errno set) on a read error.
    bool next(Block& block);
    // Back to the first frame for the next pass.
    void rewind() { read_ = 0; }
    int64_t frames() const { return written_ / static_cast<int64_t>(channels_ * sizeof(float)); }
    int64_t bytes() const { return written_; }
    size_t channels() const { return channels_; }

private:
    size_t channels_;
    int fd_ = -1;
    int64_t written_ = 0;  // bytes
    int64_t read_ = 0;
};
