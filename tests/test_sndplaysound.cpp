// sndPlaySound on the real audio path: SDL's disk driver records what was played.
// The layer's WAV reader, against libsndfile reading the same bytes itself.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <map>
#include <string>

#include "platform/mmsystem.h"
#include "support/audio_capture.h"
#include "support/child_process.h"
#include "support/decode_image.h"
#include "support/encoded_wav.h"
#include "support/files.h"
#include "support/findings.h"

using namespace std::chrono_literals;

namespace {

// A signal with 24 significant bits, so that 16-bit, 24-bit, 32-bit and float
// encodings of it all decode exactly; noisy enough that a run of it cannot be
// found by chance.
std::vector<int32_t> Signal(size_t samples)
{
    std::vector<int32_t> s(samples);
    uint32_t lcg = 12345;
    for (size_t i = 0; i < samples; ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        const double tone = std::sin(static_cast<double>(i) * 0.25) * 0.5;
        const double noise = (static_cast<int32_t>(lcg >> 8) - (1 << 23)) / double(1 << 23) * 0.2;
        s[i] = static_cast<int32_t>((tone + noise) * (1 << 23)) * 256;
    }
    return s;
}

// The image in a locked global block, as the program holds its sound.
class GlobalImage {
public:
    explicit GlobalImage(const Bytes& bytes)
        : h_(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size())))
    {
        p_ = static_cast<char*>(GlobalLock(h_));
        if (p_) std::memcpy(p_, bytes.data(), bytes.size());
    }
    ~GlobalImage() { release(); }
    GlobalImage(const GlobalImage&) = delete;
    GlobalImage& operator=(const GlobalImage&) = delete;
    LPCSTR get() const { return p_; }
    void release()
    {
        if (h_ == 0) return;
        GlobalUnlock(h_);
        GlobalFree(h_);
        h_ = 0;
        p_ = nullptr;
    }

private:
    HGLOBAL h_;
    char* p_ = nullptr;
};

BOOL Play(LPCSTR image) { return sndPlaySound(image, SND_MEMORY | SND_ASYNC); }

template <class T>
std::vector<T> As(const std::vector<int32_t>& s)
{
    std::vector<T> out;
    for (int32_t v : s) {
        if constexpr (std::is_same_v<T, int16_t>)
            out.push_back(static_cast<int16_t>(v >> 16));
        else if constexpr (std::is_same_v<T, float>)
            out.push_back(static_cast<float>(v / 2147483648.0));
        else
            out.push_back(v);
    }
    return out;
}

// Plays until the whole sound must be in the recording; returns the recording.
Bytes PlayThrough(AudioCapture& capture, LPCSTR image, size_t soundBytes)
{
    EXPECT_TRUE(Play(image));
    // The driver's stdio buffer lags behind; silence follows the end, so wait for more.
    EXPECT_TRUE(capture.waitForSize(soundBytes + 64 * 1024));
    return capture.finish();
}

// What libsndfile itself decodes of the image, as the layer's sample type for it
// (16-bit for 8 and 16-bit PCM, 32-bit for 24 and 32-bit PCM, float otherwise).
Bytes DecodedByLibsndfile(const Bytes& wav)
{
    FILE* f = std::tmpfile();
    EXPECT_EQ(std::fwrite(wav.data(), 1, wav.size(), f), wav.size());
    std::fflush(f);
    lseek(fileno(f), 0, SEEK_SET);
    SF_INFO info{};
    SNDFILE* in = sf_open_fd(fileno(f), SFM_READ, &info, 0);
    Bytes out;
    if (in != nullptr) {
        const int sub = info.format & SF_FORMAT_SUBMASK;
        const size_t width =
            sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 ? 2 : 4;
        std::vector<unsigned char> piece(1024 * width * static_cast<size_t>(info.channels));
        for (;;) {
            sf_count_t got = 0;
            if (width == 2)
                got = sf_readf_short(in, reinterpret_cast<short*>(piece.data()), 1024);
            else if (sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32)
                got = sf_readf_int(in, reinterpret_cast<int*>(piece.data()), 1024);
            else
                got = sf_readf_float(in, reinterpret_cast<float*>(piece.data()), 1024);
            if (got <= 0) break;
            out.insert(out.end(), piece.begin(),
                       piece.begin() + got * static_cast<sf_count_t>(width) * info.channels);
        }
        sf_close(in);
    }
    std::fclose(f);
    return out;
}

std::string Le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// A chunk as written, with the pad byte after an odd body unless told otherwise.
std::string Chunk(const char* id, const std::string& body, bool pad = true)
{
    return std::string(id, 4) + Le(static_cast<uint32_t>(body.size()), 4) + body +
           std::string(pad && body.size() % 2 ? 1 : 0, '\0');
}

Bytes Riff(const std::string& chunks)
{
    const std::string s = "RIFF" + Le(static_cast<uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
    return Bytes(s.begin(), s.end());
}

// The body of the first chunk called id in a canonical image.
std::string Body(const Bytes& wav, const char* id)
{
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (std::memcmp(wav.data() + at, id, 4) == 0)
            return std::string(
                wav.begin() + static_cast<std::ptrdiff_t>(at + 8),
                wav.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at + 8 + size, wav.size())));
        at += 8 + size + (size & 1);
    }
    return "";
}

std::vector<Bytes> FuzzerFinds()
{
    std::vector<Bytes> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(BRINDLOX_SOURCE_DIR) + "/fuzz/regressions/wav")) {
        std::ifstream in(entry.path(), std::ios::binary);
        found.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return found;
}

ChildResult RunPlayChild(const char* mode, const std::map<std::string, std::string>& env)
{
    return RunChild({BRINDLOX_PLAY_CHILD, mode}, env, std::chrono::seconds(20));
}

long Number(const std::string& text, const std::string& key)
{
    const std::string v = ValueOf(text, key);
    return v.empty() ? -1 : std::stol(v);
}

}  // namespace

TEST(SndPlaySound, PlaysEveryEncodingFromItsGlobalBlock)
{
    struct Case {
        const char* name;
        int subformat;
        int rate;
        int channels;
        enum { Int16, Int32, Float, Lossy } expect;
    };
    const Case cases[] = {
        {"pcm16 mono", SF_FORMAT_PCM_16, 11025, 1, Case::Int16},
        {"pcm16 stereo", SF_FORMAT_PCM_16, 44100, 2, Case::Int16},
        {"pcm8", SF_FORMAT_PCM_U8, 22050, 1, Case::Lossy},
        {"pcm24", SF_FORMAT_PCM_24, 11025, 2, Case::Int32},
        {"pcm32", SF_FORMAT_PCM_32, 11025, 1, Case::Int32},
        {"float", SF_FORMAT_FLOAT, 11025, 1, Case::Float},
        {"double", SF_FORMAT_DOUBLE, 11025, 1, Case::Lossy},
        {"ima adpcm", SF_FORMAT_IMA_ADPCM, 11025, 1, Case::Lossy},
        {"ms adpcm", SF_FORMAT_MS_ADPCM, 22050, 2, Case::Lossy},
        {"a-law", SF_FORMAT_ALAW, 11025, 1, Case::Lossy},
        {"mu-law", SF_FORMAT_ULAW, 11025, 1, Case::Lossy},
        {"gsm 6.10", SF_FORMAT_GSM610, 11025, 1, Case::Lossy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto signal = Signal(static_cast<size_t>(c.rate / 5 * c.channels));  // 0.2 s
        const Bytes wav = Encode(c.subformat, c.rate, c.channels, signal);
        GlobalImage image(wav);
        AudioCapture capture;
        const Bytes played = PlayThrough(capture, image.get(), signal.size() * 4);
        switch (c.expect) {
        case Case::Int16:
            EXPECT_NE(FindRun(SamplesOf<int16_t>(played), As<int16_t>(signal)), std::string::npos);
            break;
        case Case::Int32:
            EXPECT_NE(FindRun(SamplesOf<int32_t>(played), As<int32_t>(signal)), std::string::npos);
            break;
        case Case::Float:
            EXPECT_NE(FindRun(SamplesOf<float>(played), As<float>(signal)), std::string::npos);
            break;
        case Case::Lossy: EXPECT_FALSE(IsSilent(played)); break;
        }
    }
}

TEST(SndPlaySound, ReadsOnlyWithinTheImage)
{
    const auto signal = Signal(2205);
    const Bytes wav = Encode(SF_FORMAT_PCM_16, 11025, 1, signal);
    AudioCapture capture;
    {
        // Outside a global block the RIFF header gives the extent.
        const Bytes loose = wav;
        const Bytes played = PlayThrough(capture, reinterpret_cast<LPCSTR>(loose.data()), signal.size() * 2);
        EXPECT_NE(FindRun(SamplesOf<int16_t>(played), As<int16_t>(signal)), std::string::npos);
    }
    {
        // Headers that claim far more than the block holds: what is there plays, and
        // AddressSanitizer sees no read past the block.
        Bytes lying = wav;
        const uint32_t huge = 0x7FFFFFF0;
        std::memcpy(lying.data() + 4, &huge, 4);
        std::memcpy(lying.data() + 40, &huge, 4);  // the data chunk's length
        lying.resize(lying.size() - 1000);
        GlobalImage image(lying);
        const Bytes played = PlayThrough(capture, image.get(), (signal.size() - 500) * 2);
        const auto there = As<int16_t>(signal);
        EXPECT_NE(FindRun(SamplesOf<int16_t>(played), std::vector<int16_t>(there.begin(), there.end() - 500)),
                  std::string::npos);
    }
}

TEST(SndPlaySound, RefusesWhatCannotBeDecodedSilently)
{
    const Bytes wav = Encode(SF_FORMAT_PCM_16, 11025, 1, Signal(2205));
    Bytes noise(4000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(i * 7919 >> 3);
    Bytes riffNoise = noise;
    std::memcpy(riffNoise.data(), "RIFF\x98\x0f\0\0WAVE", 12);
    Bytes noFormat = wav;
    std::memcpy(noFormat.data() + 12, "junk", 4);
    const Bytes aiff = Encode(SF_FORMAT_PCM_16, 11025, 1, Signal(2205), SF_FORMAT_AIFF);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"noise", noise},
        {"noise behind a RIFF header", riffNoise},
        {"header only", Bytes(wav.begin(), wav.begin() + 12)},
        {"no format chunk", noFormat},
        {"another container", aiff},
    };
    AudioCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalImage image(c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Play(image.get()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(SndPlaySound, StoppingEndsAllReadingOfTheImage)
{
    const auto signal = As<int16_t>(Signal(11025 * 10));
    GlobalImage image(Encode(SF_FORMAT_PCM_16, 11025, 1, Signal(11025 * 10)));
    AudioCapture capture(2);
    ASSERT_TRUE(Play(image.get()));
    ASSERT_TRUE(capture.waitFor([](const Bytes& b) { return !IsSilent(b); }));
    sndPlaySound(nullptr, 0);
    // Overwritten and freed at once: a callback still reading it would show up
    // in the recording or under AddressSanitizer.
    std::memset(const_cast<char*>(image.get()), 0x55, signal.size() * 2);
    image.release();
    std::this_thread::sleep_for(100ms);
    const auto played = SamplesOf<int16_t>(capture.finish());
    // The sound's beginning, then nothing but silence.
    const size_t at = FindRun(played, std::vector<int16_t>(signal.begin(), signal.begin() + 256));
    ASSERT_NE(at, std::string::npos);
    size_t same = 0;
    while (at + same < played.size() && same < signal.size() && played[at + same] == signal[same]) ++same;
    EXPECT_LT(same, signal.size() / 2);
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(at + same), played.end(),
                            [](int16_t v) { return v == 0; }));
}

TEST(SndPlaySound, ASecondSoundReplacesTheFirst)
{
    const auto first = Signal(11025 * 10);
    auto second = Signal(4410);
    for (auto& v : second) v = -v;  // not a stretch of the first
    // The same format goes to the open device; another one needs a device of its own.
    for (int secondRate : {11025, 22050}) {
        SCOPED_TRACE(secondRate);
        GlobalImage one(Encode(SF_FORMAT_PCM_16, 11025, 1, first));
        GlobalImage two(Encode(SF_FORMAT_PCM_16, secondRate, 1, second));
        AudioCapture capture(2);
        ASSERT_TRUE(Play(one.get()));
        ASSERT_TRUE(capture.waitFor([](const Bytes& b) { return !IsSilent(b); }));
        ASSERT_TRUE(Play(two.get()));
        one.release();  // once the second plays, nothing reads the first
        EXPECT_TRUE(capture.waitForSize(second.size() * 2 + 64 * 1024));
        const auto played = SamplesOf<int16_t>(capture.finish());
        EXPECT_NE(FindRun(played, As<int16_t>(second)), std::string::npos);
        const auto tail = As<int16_t>(std::vector<int32_t>(first.end() - 2000, first.end()));
        EXPECT_EQ(FindRun(played, tail), std::string::npos);
    }
}

TEST(SndPlaySound, NoDeviceMeansFalseSilently)
{
    const Bytes wav = Encode(SF_FORMAT_PCM_16, 11025, 1, Signal(2205));
    GlobalImage image(wav);
    {
        AudioDriverScope bogus("no-such-driver");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Play(image.get()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    {
        // The disk driver cannot open its file: the device fails to open.
        AudioCapture capture;
        ScopedEnv unwritable("SDL_DISKAUDIOFILE", "/nonexistent-dir/played.raw");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Play(image.get()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    {
        // A driver that takes the sound and discards it is a device all the same.
        AudioDriverScope dummy("dummy");
        EXPECT_TRUE(Play(image.get()));
        sndPlaySound(nullptr, 0);
    }
}

TEST(WavImage, DecodesEveryPrefixAndCorruptionWithinBounds)
{
    const struct {
        int subformat;
        int channels;
    } cases[] = {{SF_FORMAT_PCM_16, 2}, {SF_FORMAT_PCM_U8, 1},    {SF_FORMAT_PCM_24, 2},
                 {SF_FORMAT_FLOAT, 1},  {SF_FORMAT_IMA_ADPCM, 2}, {SF_FORMAT_MS_ADPCM, 1},
                 {SF_FORMAT_ULAW, 2},   {SF_FORMAT_GSM610, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subformat);
        const Bytes wav =
            Encode(c.subformat, 11025, c.channels, Signal(static_cast<size_t>(c.channels) * 1500));
        ASSERT_FALSE(wav.empty());
        const long long whole = DecodeWholeImage(wav.data(), wav.size());
        EXPECT_GE(whole, 1500);
        // Each piece on the heap at exactly its length, so any read past it is caught.
        for (size_t n = 0; n < wav.size(); n += 1 + n / 16) {
            const Bytes prefix(wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_LE(DecodeWholeImage(prefix.data(), prefix.size()), whole);
        }
        // Chunks behind the sound that kept the decoder's parsers spinning (the
        // fuzzer's finds) are never parsed.
        for (const auto& found : std::filesystem::directory_iterator(std::string(BRINDLOX_SOURCE_DIR) +
                                                                     "/fuzz/regressions/wav")) {
            SCOPED_TRACE(found.path().filename().string());
            std::ifstream in(found.path(), std::ios::binary);
            const Bytes trap((std::istreambuf_iterator<char>(in)), {});
            ASSERT_GT(trap.size(), 12u);
            Bytes trailed = wav;
            trailed.insert(trailed.end(), trap.begin() + 12, trap.end());
            const uint32_t riff = static_cast<uint32_t>(trailed.size() - 8);
            std::memcpy(trailed.data() + 4, &riff, 4);
            EXPECT_EQ(DecodeWholeImage(trailed.data(), trailed.size()), whole);
        }
        Bytes flipped = wav;
        uint32_t lcg = 7;
        for (int round = 0; round < 200; ++round) {
            lcg = lcg * 1664525u + 1013904223u;
            flipped[(lcg >> 8) % 64] ^= static_cast<unsigned char>(1u << (lcg % 8));  // the headers
            // No WAV codec yields more than a few samples per byte; more would mean a
            // decoder running on past the image.
            EXPECT_LE(DecodeWholeImage(flipped.data(), flipped.size()),
                      static_cast<long long>(flipped.size()) * 8);
        }
    }
}

TEST(WavImage, DecodesExactlyWhatLibsndfileDecodesOfTheFile)
{
    const struct {
        const char* name;
        int format;
        int channels;
    } cases[] = {
        {"pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2},
        {"ima adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2},
        {"ms adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1},
        {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1},
        {"a-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2},
        {"gsm 6.10", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1},
        {"g.721", SF_FORMAT_WAV | SF_FORMAT_G721_32, 1},
        {"nms adpcm", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16, 1},
        {"extensible pcm16, 3 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 3},
        {"extensible pcm24, 6 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6},
        {"extensible pcm32, 6 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 6},
        {"extensible float, 4 channels", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes wav =
            Encode(c.format & SF_FORMAT_SUBMASK, 22050, c.channels,
                   Signal(static_cast<size_t>(c.channels) * 2000), c.format & SF_FORMAT_TYPEMASK);
        ASSERT_FALSE(wav.empty());
        const Bytes expected = DecodedByLibsndfile(wav);
        ASSERT_FALSE(expected.empty());
        const auto decoded = DecodeImage(wav.data(), wav.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == expected)
            << decoded->size() << " bytes decoded, " << expected.size() << " expected";
    }
}

TEST(WavImage, LayoutsTheDecoderMisreadsAreShownToItNormalised)
{
    // The decoder, shown these as they are, loses its place in the header: it then
    // spins for ever on some (the fuzzer's finds), and on others takes the data
    // chunk's header for samples, or refuses the image.  An odd chunk without its
    // pad byte hides the chunks after it, in the reader as in a file.  The cases
    // run in a child with an alarm, so a hang is a failure.
    const auto signal = Signal(2000);
    const Bytes base = Encode(SF_FORMAT_PCM_16, 44100, 1, signal);
    const std::string fmt = Body(base, "fmt "), data = Body(base, "data");
    ASSERT_EQ(fmt.size(), 16u);
    const Bytes expected = DecodedByLibsndfile(base);
    std::string ima = fmt;
    ima[0] = 0x11;  // IMA ADPCM, whose fields run to 20 bytes
    const std::string list = Chunk("LIST", "INFOIART" + Le(3, 4) + "abc");
    const std::string fact3 = Le(2000, 3);
    const struct {
        const char* name;
        Bytes bytes;
        bool plays;
    } cases[] = {
        {"a fact chunk of 3 bytes", Riff(Chunk("fmt ", fmt) + Chunk("fact", fact3) + Chunk("data", data)),
         true},
        {"a fact chunk of 3 bytes, unpadded",
         Riff(Chunk("fmt ", fmt) + Chunk("fact", fact3, false) + Chunk("data", data)), false},
        {"an empty fact chunk", Riff(Chunk("fmt ", fmt) + Chunk("fact", "") + Chunk("data", data)), true},
        {"a fact chunk of 8 bytes",
         Riff(Chunk("fmt ", fmt) + Chunk("fact", Le(2000, 8)) + Chunk("data", data)), true},
        {"a fmt chunk of 17 bytes", Riff(Chunk("fmt ", fmt + "x") + Chunk("data", data)), true},
        {"a fmt chunk of 17 bytes, unpadded", Riff(Chunk("fmt ", fmt + "x", false) + Chunk("data", data)),
         false},
        {"a fmt chunk of 24 bytes", Riff(Chunk("fmt ", fmt + Le(6, 2) + "extra!") + Chunk("data", data)),
         true},
        {"an odd LIST chunk before the sound", Riff(Chunk("fmt ", fmt) + list + Chunk("data", data)), true},
        {"the sound before its format", Riff(Chunk("data", data) + Chunk("fact", fact3) + Chunk("fmt ", fmt)),
         true},
        {"a fmt chunk of 14 bytes", Riff(Chunk("fmt ", fmt.substr(0, 14)) + Chunk("data", data)), false},
        {"an IMA ADPCM fmt chunk of 16 bytes",
         Riff(Chunk("fmt ", ima) + Chunk("fact", Le(2000, 4)) + Chunk("data", data)), false},
    };
    EXPECT_EXIT(
        {
            alarm(10);
            Findings f;
            for (const auto& c : cases) {
                const auto decoded = DecodeImage(c.bytes.data(), c.bytes.size());
                f.expect(decoded.has_value() == c.plays && (!c.plays || *decoded == expected),
                         std::string(c.name) + ": " +
                             (!decoded  ? "refused"
                              : c.plays ? "decoded other samples"
                                        : "played"));
            }
            for (const Bytes& found : FuzzerFinds()) DecodeWholeImage(found.data(), found.size());
            ExitChild(f.text());
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SndPlaySound, GivesUpOnADecoderThatNeverOpensAndBlocksNothing)
{
    // The child's libsndfile is a stand-in whose open never returns and goes on
    // reading the image; the child frees the image once Play has given up.
    const ChildResult r = RunPlayChild("stall", {{"LD_LIBRARY_PATH", BRINDLOX_STALL_LIB_DIR}});
    ASSERT_TRUE(r.finished) << "Play did not come back\n" << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;  // AddressSanitizer ends it on a read of the freed image
    EXPECT_EQ(ValueOf(r.out, "entered"), "1") << r.out;  // the stand-in was asked to open, once
    EXPECT_EQ(ValueOf(r.out, "first"), "0");
    EXPECT_GE(Number(r.out, "first_ms"), 900);
    EXPECT_LE(Number(r.out, "first_ms"), 2500);
    // While that decoder is stuck, another Play gives up at once and adds no thread.
    EXPECT_EQ(ValueOf(r.out, "again"), "0");
    EXPECT_LT(Number(r.out, "again_ms"), 200);
    EXPECT_EQ(Number(r.out, "threads_added"), 1);
    EXPECT_EQ(Number(r.out, "threads_added_after"), 1);
    EXPECT_LT(Number(r.out, "stop_ms"), 200);
}

TEST(SndPlaySound, SaysNothingOnStderrWhenThereIsNoSoundCard)
{
    // SDL's own choice of driver, and ALSA by name; no sound server answers in an
    // empty runtime folder.  On this machine there is no sound card: alsa-lib
    // reports each failed probe unless told not to.
    ScratchDir runtime;
    for (const char* driver : {kUnset, "alsa"}) {
        SCOPED_TRACE(driver == kUnset ? "SDL_AUDIODRIVER unset" : driver);
        const ChildResult r = RunPlayChild(
            "once",
            {{"SDL_AUDIODRIVER", driver}, {"XDG_RUNTIME_DIR", runtime.path()}, {"PULSE_SERVER", kUnset}});
        ASSERT_TRUE(r.finished) << r.out << r.err;
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(ValueOf(r.out, "played"), "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(SndPlaySound, TheDeviceRestsOnceASoundHasEnded)
{
    const auto signal = Signal(11025 / 5);  // 0.2 s
    GlobalImage image(Encode(SF_FORMAT_PCM_16, 11025, 1, signal));
    const auto samples = As<int16_t>(signal);
    const std::vector<int16_t> tail(samples.end() - 256, samples.end());
    // A buffer every millisecond: silence after the end would pile up fast.
    AudioCapture capture;
    ASSERT_TRUE(Play(image.get()));
    ASSERT_TRUE(capture.waitToHear(tail));
    const auto ended = std::chrono::steady_clock::now();
    // Within a second the recording stops growing, and stays so.
    size_t size = capture.size();
    auto still = ended;
    while (std::chrono::steady_clock::now() - still < 200ms &&
           std::chrono::steady_clock::now() - ended < 2s) {
        std::this_thread::sleep_for(10ms);
        if (capture.size() != size) {
            size = capture.size();
            still = std::chrono::steady_clock::now();
        }
    }
    EXPECT_LT(still - ended, 1s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(capture.size(), size);
    // Play after that starts on a device opened anew (the recording starts over).
    ASSERT_TRUE(Play(image.get()));
    EXPECT_TRUE(capture.waitToHear(samples));
}
