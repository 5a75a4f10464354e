// The libraries that conversion calls, opened at their first use
// rather than at exec, as the layer opens libsndfile for playback: the commands
// that need none of them start without loading them (and the codecs libsndfile
// brings along).  Their headers give the types only.
#pragma once

#include <ebur128.h>
#include <sndfile.h>
#include <soxr.h>

#include <string>

struct ConversionLibraries {
    decltype(&::sf_open_fd) sf_open_fd;
    decltype(&::sf_open_virtual) sf_open_virtual;
    decltype(&::sf_close) sf_close;
    decltype(&::sf_readf_float) sf_readf_float;
    decltype(&::sf_error) sf_error;
    decltype(&::sf_strerror) sf_strerror;
    decltype(&::sf_get_string) sf_get_string;
    decltype(&::soxr_create) soxr_create;
    decltype(&::soxr_process) soxr_process;
    decltype(&::soxr_delete) soxr_delete;
    decltype(&::soxr_io_spec) soxr_io_spec;
    decltype(&::soxr_quality_spec) soxr_quality_spec;
    decltype(&::soxr_runtime_spec) soxr_runtime_spec;
    decltype(&::ebur128_init) ebur128_init;
    decltype(&::ebur128_destroy) ebur128_destroy;
    decltype(&::ebur128_add_frames_float) ebur128_add_frames_float;
    decltype(&::ebur128_add_frames_short) ebur128_add_frames_short;
    decltype(&::ebur128_loudness_global) ebur128_loudness_global;
    decltype(&::ebur128_loudness_range) ebur128_loudness_range;
    decltype(&::ebur128_loudness_window) ebur128_loudness_window;
};

// The calls, once OpenConversionLibraries has succeeded.
extern ConversionLibraries codecs;

// Opens libsndfile, libsoxr and libebur128 (once; later calls only say how it
// went).  False, with problem naming the one missing, when one cannot be had.
bool OpenConversionLibraries(std::string& problem);
