// Writes the seed corpora: small WAV images of every encoding the decoder reads
// in a WAV container, at accepted and rejected rates, and puzzles that carry
// them.  Usage: make_seeds <out>; fills <out>/wav and <out>/puzzle.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "puzzle/puzzle.h"

namespace fs = std::filesystem;

namespace {

struct Encoding {
    const char* name;
    int format;
};

const Encoding kEncodings[] = {
    {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},      {"s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},     {"s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},    {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},  {"msadpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
    {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},      {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    {"gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610},     {"g721", SF_FORMAT_WAV | SF_FORMAT_G721_32},
    {"wavex16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}, {"wavexfloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
};

bool WriteWav(const fs::path& path, int format, int rate, int channels, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] =
                0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / rate + c));
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WritePuzzle(const fs::path& path, const std::string& title, const std::string& quote,
                 const std::string& sound)
{
    std::string bytes = std::string(PUZZLE_MAGIC, 4) + title + '\0' + quote + '\0' + sound;
    for (char& c : bytes) c = static_cast<char>(c ^ CRYPT_KEY);
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out>\n", argv[0]);
        return 2;
    }
    const fs::path wavDir = fs::path(argv[1]) / "wav";
    const fs::path puzzleDir = fs::path(argv[1]) / "puzzle";
    fs::create_directories(wavDir);
    fs::create_directories(puzzleDir);

    int written = 0;
    for (const Encoding& e : kEncodings) {
        for (int rate : {8000, 11025, 22050, 44100}) {
            // GSM is mono only; one stereo variant per encoding where it exists.
            for (int channels : {1, 2}) {
                if (channels == 2 && rate != 22050) continue;
                const fs::path path = wavDir / (std::string(e.name) + "-" + std::to_string(rate) + "-" +
                                                std::to_string(channels) + ".wav");
                if (WriteWav(path, e.format, rate, channels, 300))
                    ++written;
                else
                    fs::remove(path);
            }
        }
    }
    if (written == 0) {
        std::fprintf(stderr, "make_seeds: no WAV written\n");
        return 1;
    }

    // Puzzles: a few encodings as sounds, with short and long texts.
    const std::string longTitle(100, 'T');
    const std::string longQuote(5000, 'Q');
    int n = 0;
    for (const char* name : {"s16-44100-1.wav", "u8-11025-1.wav", "ima-22050-2.wav", "float-8000-1.wav"}) {
        const fs::path wav = wavDir / name;
        if (!fs::exists(wav)) continue;
        const std::string sound = Read(wav);
        WritePuzzle(puzzleDir / ("p" + std::to_string(n++) + ".pzl"), "A TITLE", "A QUOTE", sound);
    }
    WritePuzzle(puzzleDir / "long-title.pzl", longTitle, "Q", "RIFF");
    WritePuzzle(puzzleDir / "long-quote.pzl", "T", longQuote, "");
    WritePuzzle(puzzleDir / "empty.pzl", "", "", "");
    std::printf("make_seeds: %d WAV images, %d puzzles in %s\n", written, n + 3, argv[1]);
    return 0;
}
