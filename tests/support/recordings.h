// Recordings of every kind libsndfile writes, made by the tests, and what the
// tests read back from the WAV files made of them.
#pragma once

#include <string>
#include <vector>

// Writes frames of interleaved samples (full scale 1.0) at path in format, an
// SF_FORMAT_* major type or'ed with its encoding.
void WriteRecording(const std::string& path, int format, int rate, int channels,
                    const std::vector<float>& samples);

// A sine of frequency hz and peak amplitude, the same on every channel.
std::vector<float> Tone(double hz, double amplitude, int rate, int channels, double seconds);

// The samples of a canonical 16-bit PCM WAV file, as floats (full scale 1.0).
struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};
Decoded ReadWav16(const std::string& path);

// The amplitude of the sine of frequency hz in one channel, by least squares,
// and the power of what is left of the signal over that of the sine, in dB
// (THD+N); the first and last skip samples are left out.
struct ToneFit {
    double amplitude = 0;
    double residueDb = 0;
};
ToneFit FitTone(const Decoded& d, int channel, double hz, size_t skip);

// RMS of one channel, in dB relative to full scale.
double RmsDb(const Decoded& d, int channel, size_t skip);

// Integrated loudness (LUFS) and true peak (dBTP) of a file, by ffmpeg's
// ebur128 filter, an independent meter.
struct Measured {
    double loudness = 0;
    double truePeak = 0;
};
Measured MeasureWithFfmpeg(const std::string& path);

// Runs the ffmpeg command with args (after "-hide_banner -loglevel error -y");
// its messages, empty when it succeeded.
std::string RunFfmpeg(const std::string& args);
// Whether this ffmpeg build has the encoder of that name.
bool FfmpegHasEncoder(const std::string& name);

// Whether the window's Load WAV keeps the file at path, with no box.
void ExpectLoadWavKeeps(const std::string& path);
