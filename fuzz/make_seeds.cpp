// Writes the seed corpora: small WAV images of every encoding the decoder reads
// in a WAV container, at accepted and rejected rates; RF64 and extensible images
// of many channels; images with the chunks the decoder parses besides the sound
// (LIST, bext, cue), odd-sized and padded chunks, and fact and fmt chunks shorter
// than their fields; and puzzles that carry some of them.
// Usage: make_seeds <out>; fills <out>/wav and <out>/puzzle.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
    {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},        {"s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},       {"s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},      {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},    {"msadpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
    {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},        {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    {"gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610},       {"g721", SF_FORMAT_WAV | SF_FORMAT_G721_32},
    {"wavex16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}, {"wavexfloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
    {"wavex24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}, {"wavex32", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32},
    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},     {"rf64float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
};

using Setup = std::function<void(SNDFILE*)>;

// Returns false before creating anything when libsndfile rejects the combination of format, rate
// and channels. A later failure can leave a partial file behind, so callers remove the path on
// false.
bool WriteWav(const fs::path& path, int format, int rate, int channels, int frames, const Setup& setup = {})
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // The extra chunks are set before the first sample is written, because libsndfile takes
    // broadcast info only before the audio data and puts strings set this early in the header.
    if (setup) setup(f);
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    // Samples are interleaved by frame. At 44100 Hz the 441 Hz tone repeats every 100 frames; each
    // channel is shifted by one radian more than the last, so channels differ, and half scale
    // keeps clear of clipping.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] =
                0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / rate + c));
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    // sf_close comes first in the test so that the handle is released even when the write fell
    // short.
    return sf_close(f) == 0 && ok;
}

// Gives the whole file unchanged, or an empty string when it cannot be opened.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed by the time this returns.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Lowest byte first whatever the host's order: 44100 is 0xAC44 and becomes 44 AC 00 00.
std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// The low half of a little-endian 32-bit value is its first two bytes, so 505 (0x01F9) becomes F9
// 01.
std::string Le16(uint16_t v) { return Le32(v).substr(0, 2); }

// A chunk as it is written: its header, its body, and a pad byte after an odd body
// unless told otherwise.
std::string Chunk(const char* id, const std::string& body, bool pad = true)
{
    // The id must have at least four characters, of which four are taken. The size field counts
    // the body alone, not the eight header bytes.
    return std::string(id, 4) + Le32(static_cast<uint32_t>(body.size())) + body +
           (pad && body.size() % 2 ? "\0" : "");
}

std::string Riff(const std::string& chunks)
{
    // The size covers "WAVE" and the chunks but not the first eight bytes: chunks of 632 bytes
    // give a field of 636 and a file of 644.
    return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// Builds the 16-byte body that plain PCM needs; other formats append their extension to it. The
// byte rate is derived, so 44100 Hz with 2-byte blocks gives 88200.
std::string Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
{
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits);
}

// Images made by hand around a few hundred bytes of sound: the layouts that
// decoders mis-parse.
int WriteLayouts(const fs::path& dir)
{
    std::string sound;
    // 300 samples make 600 bytes; the largest value, 299 * 97 = 29003, still fits a signed 16-bit
    // sample.
    for (int i = 0; i < 300; ++i) sound += Le16(static_cast<uint16_t>(i * 97));
    const std::string pcm = Format(1, 1, 44100, 2, 16);
    // Twenty bytes: the common 16, an extension size of 2, and the extension itself, 505 samples
    // per block. A mono 256-byte block holds one sample in its 4-byte header and two in each other
    // byte: 1 + 252 * 2 = 505.
    const std::string ima = Format(0x11, 1, 22050, 256, 4) + Le16(2) + Le16(505);
    // An odd length needs a format with one-byte frames, so the layouts using it declare 8-bit
    // mono.
    const std::string odd(sound.data(), 301);
    // The title entry holds five bytes and its own pad, making the LIST body an even 18 bytes.
    const std::string list = Chunk("LIST", "INFOINAM" + Le32(5) + "Title" + std::string(1, '\0'));
    // The format layouts cut or stretch the header: fmt-14 stops before the bit depth, fmt-18 adds
    // a zero extension size, ima-fmt-16 loses the whole extension, and ima-fmt-18 announces two
    // bytes that do not follow. data-past-end writes its header by hand because Chunk would record
    // the true size.
    const struct {
        const char* name;
        std::string bytes;
    } layouts[] = {
        {"fact-3", Riff(Chunk("fmt ", pcm) + Chunk("fact", "\x10\0\0") + Chunk("data", sound))},
        {"fact-3-unpadded",
         Riff(Chunk("fmt ", pcm) + Chunk("fact", "\x10\0\0", false) + Chunk("data", sound))},
        {"fact-0", Riff(Chunk("fmt ", pcm) + Chunk("fact", "") + Chunk("data", sound))},
        {"fact-8", Riff(Chunk("fmt ", pcm) + Chunk("fact", Le32(300) + Le32(0)) + Chunk("data", sound))},
        {"fact-after-data", Riff(Chunk("fmt ", pcm) + Chunk("data", sound) + Chunk("fact", "\x10\0\0"))},
        {"fmt-14", Riff(Chunk("fmt ", pcm.substr(0, 14)) + Chunk("data", sound))},
        {"fmt-18", Riff(Chunk("fmt ", pcm + Le16(0)) + Chunk("data", sound))},
        {"fmt-17-padded", Riff(Chunk("fmt ", pcm + "x") + Chunk("data", sound))},
        {"fmt-17-unpadded", Riff(Chunk("fmt ", pcm + "x", false) + Chunk("data", sound))},
        {"ima-fmt-16",
         Riff(Chunk("fmt ", ima.substr(0, 16)) + Chunk("fact", Le32(505)) + Chunk("data", sound))},
        {"ima-fmt-18",
         Riff(Chunk("fmt ", ima.substr(0, 18)) + Chunk("fact", Le32(505)) + Chunk("data", sound))},
        {"data-odd-padded", Riff(Chunk("fmt ", Format(1, 1, 11025, 1, 8)) + Chunk("data", odd) + list)},
        {"data-odd-unpadded",
         Riff(Chunk("fmt ", Format(1, 1, 11025, 1, 8)) + Chunk("data", odd, false) + list)},
        {"data-first", Riff(Chunk("data", sound) + Chunk("fmt ", pcm))},
        {"data-past-end", Riff(Chunk("fmt ", pcm) + "data" + Le32(0x7FFFFFF0) + sound)},
        {"list-odd-before-data",
         Riff(Chunk("fmt ", pcm) + Chunk("LIST", "INFOIART" + Le32(3) + "abc") + Chunk("data", sound))},
        {"junk-odd", Riff(Chunk("JUNK", "123") + Chunk("fmt ", pcm) + Chunk("data", sound))},
    };
    for (const auto& l : layouts) Write(dir / (std::string("layout-") + l.name + ".wav"), l.bytes);
    return static_cast<int>(std::size(layouts));
}

// Writes the layout the loader reads: magic, title, NUL, quote, NUL, sound. The texts must hold no
// NUL of their own, or the reader would split them early.
void WritePuzzle(const fs::path& path, const std::string& title, const std::string& quote,
                 const std::string& sound)
{
    std::string bytes = std::string(PUZZLE_MAGIC, 4) + title + '\0' + quote + '\0' + sound;
    // The key covers every byte, the magic and the NULs included; applying the same XOR again
    // restores them.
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
        // 8000 is the rate the sound loader rejects; the other three are the ones it accepts.
        for (int rate : {8000, 11025, 22050, 44100}) {
            // GSM is mono only; one stereo variant per encoding where it exists.
            for (int channels : {1, 2}) {
                // Stereo is kept to one rate, so an encoding gives at most five files: four mono
                // and one stereo.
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
    // Many channels, in the extensible container that names their positions.
    for (const Encoding& e : kEncodings) {
        // Compares the container bits alone, which picks the wavex entries whatever their sample
        // format.
        if ((e.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAVEX) continue;
        for (int channels : {3, 6}) {
            const fs::path path =
                wavDir / (std::string(e.name) + "-44100-" + std::to_string(channels) + ".wav");
            // The comma expression ends in 0 only to give both branches the type int; a failed
            // write leaves the count as it was.
            WriteWav(path, e.format, 44100, channels, 200) ? ++written : (fs::remove(path), 0);
        }
    }
    // The chunks besides the sound that the decoder parses when it is shown them.
    const Setup tagged = [](SNDFILE* f) {
        sf_set_string(f, SF_STR_TITLE, "A title");
        sf_set_string(f, SF_STR_ARTIST, "Someone");
        sf_set_string(f, SF_STR_COMMENT, "odd");
    };
    const Setup broadcast = [](SNDFILE* f) {
        // Zeroed first, so unset fields and the tails of the copied strings are NULs.
        SF_BROADCAST_INFO info{};
        std::strcpy(info.description, "A description");
        std::strcpy(info.originator, "make_seeds");
        std::strcpy(info.coding_history, "A=PCM,F=44100,W=16,M=mono");
        info.coding_history_size = static_cast<uint32_t>(std::strlen(info.coding_history));
        sf_command(f, SFC_SET_BROADCAST_INFO, &info, sizeof info);
    };
    const Setup cues = [](SNDFILE* f) {
        SF_CUES c{};
        c.cue_count = 2;
        // Numbers the points 1 and 2 and puts them at frames 0 and 100, inside the 300 frames
        // written.
        for (uint32_t i = 0; i < 2; ++i) {
            c.cue_points[i].indx = static_cast<int32_t>(i + 1);
            c.cue_points[i].position = 100 * i;
            c.cue_points[i].fcc_chunk = 0x61746164;  // "data"
            c.cue_points[i].sample_offset = 100 * i;
        }
        sf_command(f, SFC_SET_CUE, &c, sizeof c);
    };
    const struct {
        const char* name;
        int format;
        // Points at the function objects above, which live until main returns and so outlast the
        // loop.
        const Setup* setup;
    } extras[] = {
        {"list-s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, &tagged},
        {"list-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, &tagged},
        {"bext-s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, &broadcast},
        {"cue-s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, &cues},
        {"cue-wavex24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, &cues},
    };
    for (const auto& x : extras) {
        const fs::path path = wavDir / (std::string(x.name) + "-44100-1.wav");
        WriteWav(path, x.format, 44100, 1, 300, *x.setup) ? ++written : (fs::remove(path), 0);
    }
    written += WriteLayouts(wavDir);

    if (written == 0) {
        std::fprintf(stderr, "make_seeds: no WAV written\n");
        return 1;
    }

    // Puzzles: a few encodings as sounds, with short and long texts.
    const std::string longTitle(100, 'T');
    const std::string longQuote(5000, 'Q');
    int n = 0;
    // These names must match files the first loop writes, as encoding, rate and channels; 22050 is
    // the only rate that has a stereo file.
    for (const char* name : {"s16-44100-1.wav", "u8-11025-1.wav", "ima-22050-2.wav", "float-8000-1.wav"}) {
        const fs::path wav = wavDir / name;
        // An encoding this libsndfile could not write is skipped, and n advances only for puzzles
        // written, so their numbers have no gaps.
        if (!fs::exists(wav)) continue;
        const std::string sound = Read(wav);
        WritePuzzle(puzzleDir / ("p" + std::to_string(n++) + ".pzl"), "A TITLE", "A QUOTE", sound);
    }
    WritePuzzle(puzzleDir / "long-title.pzl", longTitle, "Q", "RIFF");
    WritePuzzle(puzzleDir / "long-quote.pzl", "T", longQuote, "");
    // The smallest puzzle that still loads: four magic bytes and two NULs, with no sound after
    // them.
    WritePuzzle(puzzleDir / "empty.pzl", "", "", "");
    // The 3 stands for the fixed puzzles just above, so it must change when one is added or
    // removed.
    std::printf("make_seeds: %d WAV images, %d puzzles in %s\n", written, n + 3, argv[1]);
    return 0;
}
