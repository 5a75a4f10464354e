/*
 * Makes test sounds and measures them: sines are computed as interleaved floats, written through
 * libsndfile, and WAV bytes are read back into the same layout for a sine fit or an RMS level. In
 * that layout a sample sits at frame times channels plus channel. Loudness and true peak come
 * instead from the text the ffmpeg command prints. The last helper drives the program's own WAV
 * loading, with its message boxes recorded.
 */
#include "support/recordings.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sound/sound.h"
#include "support/files.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"

void WriteRecording(const std::string& path, int format, int rate, int channels,
                    const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    // The count is in frames, not floats: 96000 floats on 2 channels are 48000 frames.
    EXPECT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    sf_close(f);
}

std::vector<float> Tone(double hz, double amplitude, int rate, int channels, double seconds)
{
    // A fraction of a frame is dropped, so the result is whole frames on every channel.
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> out(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(f) / rate));
    return out;
}

Decoded ReadWav16(const std::string& path)
{
    const Bytes b = ReadBytes(path);
    Decoded d;
    // Too short for the 44-byte header: the result keeps zero channels and no samples.
    if (b.size() < 44) return d;
    // WAV numbers are little-endian: bytes 0x44 0xAC give 0xAC44, which is 44100.
    auto u16 = [&](size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    d.channels = static_cast<int>(u16(22));
    d.rate = static_cast<int>(u32(24));
    // An odd last byte is left out. The int16_t cast restores the sign, so 0x8000 becomes -1.0.
    for (size_t at = 44; at + 1 < b.size(); at += 2)
        d.samples.push_back(static_cast<float>(static_cast<int16_t>(u16(at))) / 32768.0f);
    return d;
}

// Needs a channel count above zero and more than twice skip frames, since it divides by both the
// channels and the frames used.
ToneFit FitTone(const Decoded& d, int channel, double hz, size_t skip)
{
    const size_t ch = static_cast<size_t>(d.channels);
    const size_t frames = d.samples.size() / ch;
    // Least squares on sin, cos and a constant: the three are near orthogonal
    // over many periods, so each is its projection.
    double ss = 0, sc = 0, sd = 0, n = 0;
    // Adding skip to f, rather than taking it from frames, keeps the unsigned arithmetic from
    // wrapping when skip is larger.
    for (size_t f = skip; f + skip < frames; ++f) {
        const double w = 2 * M_PI * hz * static_cast<double>(f) / d.rate;
        const double x = d.samples[f * ch + static_cast<size_t>(channel)];
        ss += x * std::sin(w);
        sc += x * std::cos(w);
        sd += x;
        n += 1;
    }
    // The mean square of a sine is one half, hence the factor 2; the constant needs none.
    const double a = 2 * ss / n, b = 2 * sc / n, dc = sd / n;
    double residue = 0, signal = 0;
    for (size_t f = skip; f + skip < frames; ++f) {
        const double w = 2 * M_PI * hz * static_cast<double>(f) / d.rate;
        const double fit = a * std::sin(w) + b * std::cos(w) + dc;
        const double x = d.samples[f * ch + static_cast<size_t>(channel)];
        residue += (x - fit) * (x - fit);
        signal += fit * fit;
    }
    // Combining both parts gives the amplitude whatever the phase: 0.3 and 0.4 make 0.5. A power
    // ratio of 0.000001 is -60 dB.
    return ToneFit{std::hypot(a, b), 10 * std::log10(residue / signal)};
}

double RmsDb(const Decoded& d, int channel, size_t skip)
{
    const size_t ch = static_cast<size_t>(d.channels);
    const size_t frames = d.samples.size() / ch;
    double sum = 0, n = 0;
    for (size_t f = skip; f + skip < frames; ++f) {
        const double x = d.samples[f * ch + static_cast<size_t>(channel)];
        sum += x * x;
        n += 1;
    }
    // The mean square is already a power, so 10 and not 20: a full-scale sine has 0.5, about -3
    // dB.
    return 10 * std::log10(sum / n);
}

Measured MeasureWithFfmpeg(const std::string& path)
{
    // The path stands in single quotes, so it must hold none itself. ffmpeg reports on stderr,
    // which 2>&1 brings into the pipe.
    const std::string command =
        "ffmpeg -hide_banner -nostats -i '" + path + "' -af ebur128=peak=true -f null - 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    if (p != nullptr) pclose(p);
    // The summary comes last: "I:  -16.0 LUFS" and, under "True peak:", "Peak:  -1.3 dBFS".
    Measured m{NAN, NAN};
    // Searching from the last summary passes over the running figures printed before it. A figure
    // not found stays NAN, which fails any comparison.
    const size_t summary = text.rfind("Summary:");
    EXPECT_NE(summary, std::string::npos) << text;
    if (summary == std::string::npos) return m;
    const size_t i = text.find("I:", summary);
    const size_t peak = text.find("Peak:", text.find("True peak:", summary));
    if (i != std::string::npos) m.loudness = std::strtod(text.c_str() + i + 2, nullptr);
    if (peak != std::string::npos) m.truePeak = std::strtod(text.c_str() + peak + 5, nullptr);
    return m;
}

namespace {

// The command's status and what it wrote to either output.
int RunShell(const std::string& command, std::string& text)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return -1;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    // This is the raw wait status, not the exit code; zero means a clean exit with 0.
    return pclose(p);
}

}  // namespace

std::string RunFfmpeg(const std::string& args)
{
    std::string text;
    const int status = RunShell("ffmpeg -nostdin -hide_banner -loglevel error -y " + args, text);
    // An empty string means success to the caller, so a failure without output needs a text of its
    // own.
    if (status != 0 && text.empty()) text = "ffmpeg failed (status " + std::to_string(status) + ")";
    return status == 0 ? std::string() : text;
}

bool FfmpegHasEncoder(const std::string& name)
{
    std::string text;
    RunShell("ffmpeg -hide_banner -encoders", text);
    // The spaces around the name keep it from matching as part of a longer one.
    return text.find(" " + name + " ") != std::string::npos;
}

void ExpectLoadWavKeeps(const std::string& path)
{
    // Must be in place before the load, so that a box is recorded instead of shown.
    BoxRecorder boxes;
    UseFileName(path);
    LoadWavFile();
    EXPECT_TRUE(boxes.boxes.empty()) << path << ": " << boxes.texts();
    EXPECT_EQ(static_cast<size_t>(dwSoundSize), ReadBytes(path).size());
    DeleteSoundBuffer();
}
