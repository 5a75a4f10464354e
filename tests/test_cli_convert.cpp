// brindlox-cli convert, run as installed, on recordings libsndfile writes at
// test time: the rates and kinds in, WAV files that the window's own Load WAV
// keeps out, a copy byte for byte of what it keeps already, the resampler's
// quality, loudness and true peak by ffmpeg's meter, refusals, and memory.
#include <sndfile.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/isolation.h"
#include "support/puzzle_fields.h"
#include "support/recorder.h"
#include "support/recordings.h"

namespace {

// The canonical header: RIFF, a 16-byte PCM "fmt " of 16 bits, then "data".
void ExpectCanonical(const Bytes& b, int rate, int channels, size_t frames)
{
    // The size is asserted before the iterators below reach 44 bytes in. A fatal assertion in a
    // helper returns from the helper alone, so the test that called it still goes on to its own
    // checks.
    ASSERT_GE(b.size(), 44u);
    const Bytes head(b.begin(), b.begin() + 44);
    Bytes want(44);
    // Writes the low n bytes of v at an offset, lowest byte first, as RIFF numbers are stored:
    // put(24, 44100, 4) gives 44 AC 00 00 in hexadecimal.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            want[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    // Bytes of sound: 22050 stereo frames of 16 bits make 22050 * 2 * 2 = 88200.
    const uint32_t data = static_cast<uint32_t>(frames * static_cast<size_t>(channels) * 2);
    std::memcpy(want.data(), "RIFF", 4);
    // The RIFF size leaves out its own eight bytes, so it is the other 36 of the header plus the
    // sound.
    put(4, data + 36, 4);
    std::memcpy(want.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, static_cast<uint32_t>(channels), 2);
    put(24, static_cast<uint32_t>(rate), 4);
    put(28, static_cast<uint32_t>(rate * channels * 2), 4);
    put(32, static_cast<uint32_t>(channels * 2), 2);
    put(34, 16, 2);
    std::memcpy(want.data() + 36, "data", 4);
    put(40, data, 4);
    EXPECT_EQ(head, want);
    // The exact length shows that nothing follows the sound, such as a tag chunk. 16-bit sound has
    // an even number of bytes, so no pad byte is due either.
    EXPECT_EQ(b.size(), 44u + data);
}

// The lowest accepted rate that is not below the input's, so that no band is lost where that can
// be helped: 12000 gives 22050, and whatever is above 22050 gives 44100, the highest there is.
int AutoRateFor(int rate) { return rate <= 11025 ? 11025 : rate <= 22050 ? 22050 : 44100; }

// The length convert must give at the new rate, to the nearest frame, with a half rounded up: 4000
// frames from 8000 Hz to 11025 Hz are 5512.5, so 5513. ExpectCanonical compares it exactly, so one
// frame more or less fails.
size_t Resampled(size_t frames, int from, int to)
{
    return static_cast<size_t>(std::llround(static_cast<double>(frames) * to / from));
}

TEST(CliConvert, WritesTheAcceptedRateLoadWavKeeps)
{
    struct Case {
        int in;
        std::string rate;  // --rate, or empty
        int out;
    };
    // The first six leave the rate to convert, from below the lowest accepted rate to above the
    // highest; the last three name it, down from 48000 and 44100 and up from 11025.
    const std::vector<Case> cases = {
        {8000, "", 11025},       {12000, "", 22050},      {16000, "", 22050},
        {32000, "", 44100},      {48000, "", 44100},      {96000, "", 44100},
        {48000, "22050", 22050}, {44100, "11025", 11025}, {11025, "44100", 44100},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " Hz, --rate " + c.rate);
        const std::string in = dir.file("in" + std::to_string(c.in) + ".wav");
        WriteRecording(in, SF_FORMAT_WAV | SF_FORMAT_PCM_24, c.in, 2, Tone(440, 0.5, c.in, 2, 0.5));
        // Every case writes the same out.wav, hence --force. The --rate pair goes in right after
        // the subcommand, at begin() + 1, so that it stands before the input.
        std::vector<std::string> args = {"convert", "-o", dir.path(), "--name", "out.wav", "--force", in};
        if (!c.rate.empty()) args.insert(args.begin() + 1, {"--rate", c.rate});
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // one file: no summary
        const Bytes out = ReadBytes(dir.file("out.wav"));
        // The tone lasts half a second, so it has c.in / 2 frames; 48000 Hz gives 24000 in and
        // 22050 out at 44100 Hz.
        ExpectCanonical(out, c.out, 2, Resampled(static_cast<size_t>(c.in / 2), c.in, c.out));
        ExpectLoadWavKeeps(dir.file("out.wav"));
        const ToneFit fit = FitTone(ReadWav16(dir.file("out.wav")), 1, 440, 200);
        // The tone must come through at its own level: 0.005 of 0.5 is one per cent, or about 0.09
        // dB.
        EXPECT_NEAR(fit.amplitude, 0.5, 0.005);
    }
}

TEST(CliConvert, ReadsEveryKindLibsndfileWrites)
{
    struct Case {
        const char* name;
        int format;
        int rate;
        double residueDb;  // the tone's THD+N at most: lossy codecs add their own
    };
    // Sources of 24 bits or floating point are held to -85 dB and lossless ones of 16 bits to -80,
    // as their own rounding noise is in the measure; the lossy codecs get -30 or -25. Each name
    // has a stem of its own, since the outputs differ from the inputs only in folder and extension
    // and two equal stems would want one file.
    const std::vector<Case> cases = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, -85},
        {"ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, -85},
        {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, -80},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, -30},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, -30},
        {"mp3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, -30},
        {"aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000, -80},
        {"caf.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 48000, -80},
        {"w64.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 96000, -85},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 16000, -25},
    };
    // The inputs have a folder to themselves because the whole folder is handed to convert: an
    // output in it could be taken for one more recording.
    ScratchDir in, out;
    for (const Case& c : cases)
        WriteRecording(in.file(c.name), c.format, c.rate, 2, Tone(1000, 0.5, c.rate, 2, 1.0));
    // A folder gives its recordings, whatever their kind; a puzzle is not one.
    WriteBytes(in.file("not.pzl"), Bytes(100, 1));
    // The output folder is made when it is missing, as extract makes its own.
    const CliResult r = RunCli({"convert", "-j", "4", "-o", out.file("made"), in.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The count is that of the table, so the puzzle in the folder is neither converted nor counted
    // as a failure.
    EXPECT_EQ(r.err, std::to_string(cases.size()) + " converted, 0 failed\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An output is named for its input with the extension replaced: vorbis.ogg becomes
        // made/vorbis.wav.
        std::string stem = c.name;
        stem.erase(stem.rfind('.'));
        const std::string wav = out.file("made/" + stem + ".wav");
        ExpectLoadWavKeeps(wav);
        const Decoded d = ReadWav16(wav);
        // With no --rate each file gets its own rate, even in one run: the 16000 Hz one becomes
        // 22050 and the others 44100.
        EXPECT_EQ(d.rate, AutoRateFor(c.rate));
        EXPECT_EQ(d.channels, 2);
        // Lossy decoders add frames of delay and padding; the length is theirs.
        EXPECT_NEAR(static_cast<double>(d.samples.size()) / 2 / d.rate, 1.0, 0.1);
        const ToneFit fit = FitTone(d, 0, 1000, d.rate / 10);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.03);
        EXPECT_LT(fit.residueDb, c.residueDb);
    }
}

TEST(CliConvert, CopiesWhatLoadWavKeepsByteForByte)
{
    ScratchDir dir;
    // Not canonical: a LIST chunk before the sound, and float samples, which
    // Load WAV does not look at.
    Bytes listed = MakeWav(22050, 2, 16, 5000);
    // A whole chunk of 12 bytes: its name, a size of 4 lowest byte first, and a list type with no
    // entries after it.
    const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    // Offset 12 is just past RIFF, its size and WAVE, so the chunk lands ahead of "fmt " and moves
    // both the format and the sound 12 bytes on.
    listed.insert(listed.begin() + 12, list.begin(), list.end());
    // The RIFF size has to grow with the chunk. Adding to the lowest byte is enough here: 5000
    // stereo frames make 20036, whose low byte is 68, and 68 + 12 = 80 carries nothing. Another
    // length may need the carry.
    listed[4] = static_cast<unsigned char>(listed[4] + list.size());
    WriteBytes(dir.file("listed.wav"), listed);
    WriteRecording(dir.file("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2,
                   Tone(300, 0.4, 44100, 2, 0.3));
    WriteBytes(dir.file("mono.wav"), MakeWav(11025, 1, 8, 3000));
    struct Case {
        const char* input;
        std::vector<std::string> options;  // none that changes it
    };
    // Each option asks for what the file already has: 22050 for a file of 22050 Hz, auto for one
    // of 44100 Hz, one channel for a mono file. So an option by itself must not cause a
    // conversion; only a difference may.
    const std::vector<Case> cases = {
        {"listed.wav", {}},
        {"listed.wav", {"--rate", "22050"}},
        {"float.wav", {"--rate", "auto"}},
        {"mono.wav", {"--mono"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<std::string> args = {"convert",  "--force",        "-o", dir.path(), "--name",
                                         "copy.wav", dir.file(c.input)};
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole files are compared, so the LIST chunk, the float samples and the 8-bit ones
        // must all still be there. A conversion would have written the canonical 16-bit form
        // instead.
        EXPECT_EQ(ReadBytes(dir.file("copy.wav")), ReadBytes(dir.file(c.input)));
    }

    // An option that changes it: a new rate, or one channel of two.
    const Bytes stereo = MakeWav(44100, 2, 16, 4000);
    WriteBytes(dir.file("stereo.wav"), stereo);
    CliResult r =
        RunCli({"convert", "--mono", "-o", dir.path(), "--name", "mono-of.wav", dir.file("stereo.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes mono = ReadBytes(dir.file("mono-of.wav"));
    ExpectCanonical(mono, 44100, 1, 4000);
    const std::vector<int16_t> in = WavSamples16(stereo), out = WavSamples16(mono);
    // The count is fixed first, since the loop takes its bound from the output and reads two input
    // samples for each.
    ASSERT_EQ(out.size(), 4000u);
    // One channel is the mean of the two. The 1.5 steps allowed are what dithering to 16 bits can
    // add: up to one step of triangular dither and half a step of rounding. ASSERT stops at the
    // first bad frame rather than reporting thousands.
    for (size_t f = 0; f < out.size(); ++f)
        ASSERT_LE(std::abs(out[f] - (in[2 * f] + in[2 * f + 1]) / 2.0), 1.5) << "frame " << f;
    r = RunCli(
        {"convert", "--rate", "11025", "-o", dir.path(), "--name", "lower.wav", dir.file("stereo.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A quarter of the rate gives a quarter of the frames: 4000 * 11025 / 44100 = 1000.
    ExpectCanonical(ReadBytes(dir.file("lower.wav")), 11025, 2, 1000);
}

TEST(CliConvert, TakesFloatsPastFullScaleAndRefusesWhatIsNoNumber)
{
    // Float samples may be anything: past full scale they are clipped; NaN and
    // the infinities are no sound, and the file is refused with nothing written.
    ScratchDir dir;
    WriteRecording(dir.file("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                   Tone(500, 3.0, 48000, 1, 0.5));
    CliResult r = RunCli({"convert", "-o", dir.path(), "--name", "loud-out.wav", dir.file("loud.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> s = WavSamples16(ReadBytes(dir.file("loud-out.wav")));
    // A sine of three times full scale spends most of its time past both limits, so clipping has
    // to give both ends of the 16-bit range exactly.
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);

    struct Case {
        float odd;
        size_t at;  // the frame it stands at
        const char* when;
    };
    // The odd sample stands inside the sound, at its very first frame and at its very last, so a
    // check that skips either end is caught. The time is the frame over the rate: 4800 / 48000 is
    // 0.100, and 23999 / 48000 is 0.49998, shown as 0.500.
    for (const Case& c :
         std::vector<Case>{{NAN, 4800, "0.100 s"}, {INFINITY, 0, "0.000 s"}, {-INFINITY, 23999, "0.500 s"}}) {
        std::vector<float> odd = Tone(500, 0.5, 48000, 1, 0.5);
        odd[c.at] = c.odd;
        WriteRecording(dir.file("odd.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, odd);
        // Plain conversion, a rate asked for and a loudness asked for must all refuse the file,
        // and in the same words.
        for (const std::vector<std::string>& options :
             std::vector<std::vector<std::string>>{{}, {"--rate", "22050"}, {"--loudness", "-20"}}) {
            SCOPED_TRACE(std::to_string(c.odd) + " with " + std::to_string(options.size()) + " options");
            std::vector<std::string> args = {"convert", "-o", dir.path(), "--name", "odd-out.wav"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(dir.file("odd.wav"));
            r = RunCli(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("odd.wav") +
                                 ": holds a sample that is not a number (NaN or infinite) at " + c.when +
                                 "\n");
            // The check also keeps the next run honest: there is no --force here, so a file left
            // behind would turn the next error into "already exists".
            EXPECT_FALSE(std::filesystem::exists(dir.file("odd-out.wav")));
        }
    }
}

// A 16-bit PCM WAV file of the samples given.
Bytes Wav16(uint32_t rate, const std::vector<int16_t>& samples)
{
    // MakeWav supplies the 44-byte header and a mono body of the right length; the loop then puts
    // the given samples over that body.
    Bytes b = MakeWav(rate, 1, 16, static_cast<uint32_t>(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i) {
        // Two bytes a sample, the low one first: -2 becomes FE FF.
        b[44 + 2 * i] = static_cast<unsigned char>(samples[i] & 0xFF);
        b[45 + 2 * i] = static_cast<unsigned char>((samples[i] >> 8) & 0xFF);
    }
    return b;
}

TEST(CliConvert, ALoudnessIsReachedOrTheFileFailsSayingSo)
{
    // Each output is measured as written; one that would miss the target, pass
    // the ceiling or be silent is refused, and nothing is written.
    ScratchDir dir;
    std::vector<int16_t> nyquist(48000 * 3), nyquist44(44100 * 3), dc(48000 * 3, 16000), noise(44100 * 3);
    // Full-scale samples of alternating sign are a square wave at half the sample rate, the
    // highest frequency there is: 24 kHz in the first file and 22.05 kHz in the second.
    for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 == 0 ? 32767 : -32768;
    for (size_t i = 0; i < nyquist44.size(); ++i) nyquist44[i] = i % 2 == 0 ? 32767 : -32768;
    uint32_t seed = 1;
    for (int16_t& v : noise) {
        // A linear congruential generator with a fixed start, so the noise is the same in every
        // run. The unsigned product wraps, which is defined. The top byte, 0 to 255, divided by 8
        // and less 16 gives samples from -16 to 15.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int>(seed >> 24) / 8 - 16);  // about -67 LUFS
    }
    WriteBytes(dir.file("nyquist.wav"), Wav16(48000, nyquist));
    WriteBytes(dir.file("nyquist44.wav"), Wav16(44100, nyquist44));
    WriteBytes(dir.file("dc.wav"), Wav16(48000, dc));
    WriteBytes(dir.file("faint.wav"), Wav16(44100, noise));
    // Values far past full scale yet still finite, so they are not refused as no number. They must
    // survive the arithmetic of the measurement: the tone can be brought down to the target, the
    // constant level cannot.
    std::vector<float> huge = Tone(440, 1e30, 48000, 1, 2);
    WriteRecording(dir.file("huge.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, huge);
    WriteRecording(dir.file("hugedc.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                   std::vector<float>(96000, 1e30f));
    struct Case {
        const char* input;
        int target;
        bool reached;
    };
    // Loudness metering filters out the lowest frequencies, so a constant level has next to none,
    // however large its samples. The 44.1 kHz square is reached because that file keeps its rate
    // and loses no band. The faint noise needs a gain of some 57 dB, from about -67 to -10.
    const std::vector<Case> cases = {
        // At 48 kHz the square is all above the new band: only its two edges are left.
        {"nyquist.wav", -16, false}, {"nyquist.wav", -20, false},  {"dc.wav", -16, false},
        {"hugedc.wav", -16, false},  {"nyquist44.wav", -16, true}, {"huge.wav", -16, true},
        {"faint.wav", -10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + std::to_string(c.target));
        const std::string out = dir.file("out.wav"), puzzle = dir.file("out.pzl");
        // Without --force a leftover output would make this run refuse for the wrong reason, and
        // it would also spoil the check that a failed run writes nothing.
        std::filesystem::remove(out);
        const std::string target = std::to_string(c.target);
        const CliResult r = RunCli(
            {"convert", "--loudness", target, "-o", dir.path(), "--name", "out.wav", dir.file(c.input)});
        // make --convert holds the same sound, and keeps the same word.
        const CliResult made = RunCli({"make", "--convert", "--loudness", target, "--title", "T", "--quote",
                                       "Q", "--wav", dir.file(c.input), "-o", puzzle});
        if (!c.reached) {
            // rfind at position 0 tests that the error starts with these words. The reason after
            // the colon depends on the input and is left open.
            const std::string says =
                "brindlox-cli: " + dir.file(c.input) + ": cannot reach " + target + " LUFS under -1 dBTP: ";
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind(says, 0), 0u) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_EQ(made.status, 1);
            EXPECT_EQ(made.err.rfind(says, 0), 0u) << made.err;
            EXPECT_FALSE(std::filesystem::exists(puzzle));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(made.status, 0) << made.err;
        const Measured after = MeasureWithFfmpeg(out);
        EXPECT_NEAR(after.loudness, c.target, 0.5);
        EXPECT_LE(after.truePeak, -1.0);
        // make gets no --force either, so the puzzle goes before the next case; a case that fails
        // has just been shown to leave none.
        std::filesystem::remove(puzzle);
    }
}

TEST(CliConvert, KeepsTheBandAndRemovesWhatIsAboveIt)
{
    ScratchDir dir;
    struct Case {
        double hz;
        bool kept;
    };
    // 48 kHz to 44.1 kHz: the new band ends at 22.05 kHz; 23 kHz would alias to 21.1 kHz.
    const std::vector<Case> cases = {{1000, true}, {10000, true}, {19000, true}, {23000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        // Float input keeps the source's own noise out of the residue, so what is measured is the
        // resampler and the 16-bit output.
        WriteRecording(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                       Tone(c.hz, 0.9, 48000, 1, 1.0));
        const CliResult r =
            RunCli({"convert", "--force", "-o", dir.path(), "--name", "out.wav", dir.file("in.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded d = ReadWav16(dir.file("out.wav"));
        ASSERT_EQ(d.rate, 44100);
        if (c.kept) {
            const ToneFit fit = FitTone(d, 0, c.hz, 4410);
            // The error is taken in decibels against the amplitude that went in; 0.05 dB is about
            // 0.6 per cent, so the band has to be flat up to 19 kHz.
            EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.9), 0.0, 0.05);
            // 16 bits with TPDF dither leave about -98 dB under a tone this loud.
            EXPECT_LT(fit.residueDb, -90);
        } else {
            EXPECT_LT(RmsDb(d, 0, 4410), -95);  // dither alone
        }
    }
}

TEST(CliConvert, TheSameInputGivesTheSameBytes)
{
    ScratchDir dir;
    WriteRecording(dir.file("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2,
                   Tone(700, 0.3, 48000, 2, 0.5));
    // Two separate processes write the two files, so dither seeded from a clock or an address
    // would show as a difference. The loudness option brings the measuring and the gain into the
    // comparison as well.
    for (const char* name : {"a.wav", "b.wav"}) {
        const CliResult r =
            RunCli({"convert", "--loudness", "-20", "-o", dir.path(), "--name", name, dir.file("in.flac")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(ReadBytes(dir.file("a.wav")), ReadBytes(dir.file("b.wav")));
}

// Speech-like: syllables of noise shaped by a slow envelope, at a low level, with
// plosive-like bursts far above them (a peak-to-loudness ratio of about 25 dB).
std::vector<float> Speechlike(int rate, double seconds)
{
    // The noise comes from a fixed seed, so a given rate and length yield the same samples each
    // time; TheBytesStayWhatTheyWere relies on that, and a change here changes its digests.
    std::vector<float> out(static_cast<size_t>(rate * seconds));
    uint32_t seed = 12345;
    double low = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed as a fraction, shifted to run from -0.5 up to just under
        // 0.5.
        const double white = static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
        // A one-pole low-pass: each step goes a fifth of the way to the new value, which takes the
        // hiss off the noise.
        low += 0.2 * (white - low);
        const double t = static_cast<double>(i) / rate;
        // Three syllables a second. The negative half of the sine is cut to zero, so each third of
        // a second is half sound and half silence, and the square makes the edges gentler.
        const double syllable = std::pow(std::max(0.0, std::sin(2 * M_PI * 3.0 * t)), 2);
        out[i] = static_cast<float>(0.4 * low * syllable);
        const double burst = std::fmod(t, 0.5);  // 2 ms of 2.5 kHz every half second
        // The half sine takes the burst from zero up and back to zero, so it starts and ends
        // without a click. At 22050 Hz it covers 45 samples, and 2500 Hz fits five cycles into it.
        // It is added to the noise, not put in its place.
        if (burst < 0.002)
            out[i] +=
                static_cast<float>(0.95 * std::sin(M_PI * burst / 0.002) * std::sin(2 * M_PI * 2500 * t));
    }
    return out;
}

TEST(CliConvert, BringsLoudnessToTheTargetUnderTheCeiling)
{
    ScratchDir dir;
    WriteRecording(dir.file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2,
                   Tone(1000, 0.1, 48000, 2, 5));
    WriteRecording(dir.file("speech.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, Speechlike(22050, 8));
    WriteRecording(dir.file("loud.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                   Tone(3000, 0.99, 44100, 2, 4));
    // Real speech, as a speech synthesiser says it: its consonants peak some 18 dB
    // above its loudness.
    const std::string say = "espeak-ng -w '" + dir.file("spoken.wav") +
                            "' 'The moon is a balloon. Peter Piper picked a peck of pickled peppers. "
                            "Quiz time: what is the capital of France?'";
    // The shell splits this command, so the path and the text each stand in single quotes and
    // neither may contain one. Without espeak-ng the test fails; it is not skipped.
    ASSERT_EQ(std::system(say.c_str()), 0) << "espeak-ng (packages.txt) says the speech";
    struct Case {
        const char* input;
        double target;
        bool limited;  // plain gain would take its peak past -1 dBTP
    };
    // The same inputs go to different targets, so that a gain up, a gain down and the limiter are
    // all met. spoken.wav needs the limiter for -16 but not for -23, where its peaks fit under the
    // ceiling.
    const std::vector<Case> cases = {
        {"tone.wav", -23, false},   {"tone.wav", -14, false},  {"loud.flac", -20, false},
        {"speech.wav", -16, true},  {"speech.wav", -23, true}, {"spoken.wav", -16, true},
        {"spoken.wav", -23, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + std::to_string(c.target));
        // The cast gives "-23"; std::to_string of the double would give "-23.000000".
        const std::string target = std::to_string(static_cast<int>(c.target));
        const CliResult r = RunCli({"convert", "--loudness", target, "--force", "-o", dir.path(), "--name",
                                    "out.wav", dir.file(c.input)});
        ASSERT_EQ(r.status, 0) << r.err;
        const Measured before = MeasureWithFfmpeg(dir.file(c.input));
        const Measured after = MeasureWithFfmpeg(dir.file("out.wav"));
        EXPECT_NEAR(after.loudness, c.target, 0.5) << r.err;
        EXPECT_LE(after.truePeak, -1.0);
        // Plain gain moves peak and loudness by the same number of decibels. A file at -30 LUFS
        // with a peak of -10 dBTP brought to -16 would peak at +4, past -1, and so needs limiting.
        // This holds the table's last column to what the meter finds, so that a case meant for the
        // limiter does use it.
        EXPECT_EQ(before.truePeak + (c.target - before.loudness) > -1.0, c.limited) << before.truePeak;
        // One line a file: before and after, as this meter finds them too.
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        double lufsBefore, peakBefore, lufsAfter, peakAfter;
        const std::string prefix = dir.file(c.input) + ": %lf LUFS, %lf dBTP -> %lf LUFS, %lf dBTP";
        // sscanf returns how many numbers it stored. All four must be there before they are
        // compared, since the variables start without a value. The input's path is part of the
        // format, so it has to match as well.
        ASSERT_EQ(
            std::sscanf(lines[0].c_str(), prefix.c_str(), &lufsBefore, &peakBefore, &lufsAfter, &peakAfter),
            4)
            << lines[0];
        EXPECT_NEAR(lufsAfter, after.loudness, 0.2);
        EXPECT_NEAR(peakAfter, after.truePeak, 0.3);
        EXPECT_NEAR(lufsBefore, before.loudness, c.limited ? 1.0 : 0.2);  // the input's own rate
    }
}

// Where the limiter works, its model foresees the gain from the measuring pass,
// so that the first rehearsal reaches the target (within 0.1 LU) and is the
// output: one rehearsal, where each took a pass of the whole sound and up to
// six were allowed.
TEST(CliConvert, TheLimitersModelReachesTheTargetInOneRehearsal)
{
    ScratchDir dir;
    WriteRecording(dir.file("speech22.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, Speechlike(22050, 8));
    std::vector<float> stereo;
    // The right channel is the left at 0.8, so the two differ in level and the peak is in the left
    // one.
    for (const float v : Speechlike(48000, 8)) stereo.insert(stereo.end(), {v, 0.8f * v});
    WriteRecording(dir.file("speech48.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, stereo);
    struct Case {
        const char* input;
        double target;
    };
    for (const Case& c : {Case{"speech22.wav", -16}, Case{"speech22.wav", -20}, Case{"speech48.wav", -16}}) {
        SCOPED_TRACE(std::string(c.input) + " to " + std::to_string(c.target));
        // The class is driven directly here, since its progress calls tell which pass is running
        // and the command's output does not.
        Conversion conversion;
        int rehearsals = 0;
        Conversion::Pass last = Conversion::Pass::Measure;
        conversion.setProgress([&](Conversion::Pass pass, double) {
            // Progress comes many times within a pass, so only the change into Rehearse counts:
            // Measure, Rehearse, Rehearse adds one. The callback is set before open, so passes run
            // by open and by write are both seen.
            if (pass == Conversion::Pass::Rehearse && last != pass) ++rehearsals;
            last = pass;
            return true;
        });
        ConvertSettings settings;
        settings.loudness = c.target;
        std::string problem;
        ASSERT_TRUE(conversion.open(dir.file(c.input), settings, problem)) << problem;
        std::string written;
        ASSERT_TRUE(conversion.write(
            [&](const char* data, size_t size) {
                written.append(data, size);
                return true;
            },
            problem))
            << problem;
        // The size promised by outputSize has to be the number of bytes handed to the sink.
        EXPECT_EQ(written.size(), conversion.outputSize());
        EXPECT_EQ(rehearsals, 1);
        // The figures are optional and are dereferenced on the next line, so their presence is
        // asserted.
        ASSERT_TRUE(conversion.loudness().has_value());
        const LoudnessFigures& f = *conversion.loudness();
        // Shows that plain gain would pass the ceiling. Without this the single rehearsal could be
        // that of a case in which the limiter had nothing to do.
        EXPECT_GT(f.peakBefore + (c.target - f.loudnessBefore), -1.0) << "the limiter works";
        EXPECT_NEAR(f.loudnessAfter, c.target, 0.1);
        EXPECT_LE(f.peakAfter, -1.0);
    }
}

uint64_t Fnv1a(const Bytes& b)
{
    // FNV-1a in its 64-bit form: each byte is XORed in before the multiplication, and the product
    // wraps modulo 2 to the 64th. The order of bytes matters to the result, so samples that change
    // places change the digest.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : b) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

// What convert wrote before clips and the float temporary came, by digest: the
// same inputs and options still give the same bytes (libsoxr picks its engine
// by the processor; these are an x86-64 one's with AVX).  The limited outputs'
// are those of the gain that the limiter's model and its rehearsal settle on;
// ffmpeg's meter holds them to the promise in
// BringsLoudnessToTheTargetUnderTheCeiling.
TEST(CliConvert, TheBytesStayWhatTheyWere)
{
    ScratchDir dir;
    WriteRecording(dir.file("tone48.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2,
                   Tone(440, 0.5, 48000, 2, 1.0));
    WriteRecording(dir.file("speech.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, Speechlike(22050, 3));
    WriteRecording(dir.file("tone44.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1,
                   Tone(1000, 0.9, 44100, 1, 1.0));
    struct Case {
        const char* input;
        std::vector<std::string> options;
        uint64_t digest;
    };
    // A digest depends on the generated input as much as on convert, so an edit to Tone, to
    // Speechlike or to the formats and lengths above needs new values here. A mismatch tells only
    // that some byte differs; the other tests say what the sound must be like.
    const std::vector<Case> cases = {
        {"tone48.wav", {}, 0x32712dcd62983b54},
        {"tone48.wav", {"--mono"}, 0xa9b96a13ee9ec48d},
        {"tone48.wav", {"--rate", "22050"}, 0x156f972152843ca3},
        {"tone48.wav", {"--loudness", "-16"}, 0x8d7eeb670eae5900},
        {"tone48.wav", {"--loudness", "-23", "--mono"}, 0xc3c076f517df7f29},
        {"speech.wav", {"--rate", "11025"}, 0x32904f10e3e87ff3},
        {"speech.wav", {"--loudness", "-16"}, 0x987033b6b1fde195},  // the limiter at work
        {"speech.wav", {"--loudness", "-12", "--rate", "44100"}, 0xaa8b40a2f81a53df},
        {"tone44.wav", {"--rate", "22050"}, 0x969c688995e009ac},
        {"tone44.wav", {"--loudness", "-10"}, 0xa31aaf9dfa5e0f5d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " with " + std::to_string(c.options.size()) + " options");
        std::vector<std::string> args = {"convert", "--force", "-o", dir.path(), "--name", "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.file(c.input));
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Fnv1a(ReadBytes(dir.file("out.wav"))), c.digest);
    }
}

// A loudness reads the resampled sound back from an unnamed file in $TMPDIR;
// where none can be made, or it fills, the recording is read again: the bytes
// are the same every way, and nothing is left behind.
TEST(CliConvert, TheFloatTemporaryLeavesNoTraceInTheBytes)
{
    if (const std::string cannot = CannotMount(FileSystem::Tmpfs); !cannot.empty())
        GTEST_SKIP() << "a full $TMPDIR needs a tmpfs of its own: " << cannot;
    ScratchDir dir;
    WriteRecording(dir.file("speech.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, Speechlike(48000, 3));
    WriteRecording(dir.file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2,
                   Tone(440, 0.3, 48000, 2, 2));
    const std::string tmp = dir.file("tmp"), tiny = dir.file("tiny");
    // Only this folder is made: "missing" has to stay absent for the second way.
    mkdir(tmp.c_str(), 0700);
    for (const char* input : {"speech.wav", "tone.wav"}) {
        SCOPED_TRACE(input);
        struct Way {
            const char* name;
            std::string tmpdir;
            bool full;  // a tmpfs of 64 KiB
        };
        // One output for each way, in the order of the list: the first, with a usable folder, is
        // the one the other two are compared with.
        std::vector<Bytes> outputs;
        for (const Way& way : std::vector<Way>{{"a folder", tmp, false},
                                               {"no folder", dir.file("missing"), false},
                                               {"a full folder", tiny, true}}) {
            SCOPED_TRACE(way.name);
            CliRun run;
            run.args = {"convert",  "--force", "--loudness", "-16",          "-o",
                        dir.path(), "--name",  "out.wav",    dir.file(input)};
            run.env = {{"TMPDIR", way.tmpdir}};
            // The tmpfs is mounted just before the program starts, and an empty text from
            // MountPrivately means that it worked. Its 64 KiB are far too few: three seconds of
            // mono floats at 44100 Hz take 529200 bytes, so the temporary fills part of the way
            // through.
            if (way.full)
                run.beforeStart = [&] { return MountPrivately(FileSystem::Tmpfs, tiny, "size=64k").empty(); };
            const CliResult r = RunCli(run);
            // Fatal, because the comparisons after the loop index three outputs and a failed run
            // would leave fewer.
            ASSERT_EQ(r.status, 0) << r.err;
            outputs.push_back(ReadBytes(dir.file("out.wav")));
            // No name may remain in the folder once the program has ended, as the temporary is an
            // unnamed file.
            EXPECT_TRUE(std::filesystem::is_empty(tmp));
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[2], outputs[0]);
    }
}

TEST(CliConvert, QuietSaysOnlyWhatFailed)
{
    ScratchDir dir;
    WriteRecording(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                   Tone(500, 0.3, 48000, 1, 1.0));
    WriteRecording(dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                   Tone(700, 0.3, 48000, 1, 1.0));
    const std::string out = dir.file("out");
    CliResult r = RunCli({"convert", "--loudness", "-20", "-o", out, dir.file("a.wav"), dir.file("b.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 3u) << r.err;  // two loudness lines and the summary
    // The outputs exist by now and --force is absent, so both files fail. -q drops the summary but
    // not the errors, and a single job fixes the order in which they come.
    r = RunCli(
        {"convert", "-q", "-j", "1", "--loudness", "-20", "-o", out, dir.file("a.wav"), dir.file("b.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + out +
                         "/a.wav: already exists (--force replaces it)\n"
                         "brindlox-cli: " +
                         out + "/b.wav: already exists (--force replaces it)\n");
    // With --force the same run succeeds, and then not even the loudness lines appear.
    r = RunCli(
        {"convert", "-q", "--force", "--loudness", "-20", "-o", out, dir.file("a.wav"), dir.file("b.wav")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(CliConvert, RefusesWhatItMayNotWrite)
{
    ScratchDir dir;
    WriteRecording(dir.file("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1,
                   Tone(500, 0.5, 48000, 1, 0.2));
    // A folder of its own lets a second recording have the stem "a", so that a.flac and b/a.wav
    // both want a.wav in the output folder.
    mkdir(dir.file("b").c_str(), 0777);
    WriteRecording(dir.file("b/a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                   Tone(500, 0.5, 8000, 1, 0.2));
    WriteBytes(dir.file("text.wav"), Bytes(200, 'x'));
    WriteBytes(dir.file("taken.wav"), Bytes{1, 2, 3});
    const std::string out = dir.path() + "/out";
    mkdir(out.c_str(), 0777);

    // Two inputs that would write one name: the second is the error, in order.
    CliResult r = RunCli({"convert", "-j", "2", "-o", out, dir.file("a.flac"), dir.file("b/a.wav")});
    // One failure makes the status 1 although the other file was converted. Two jobs run, yet the
    // blame must fall on the later argument whichever job gets there first.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + dir.file("b/a.wav") + ": would write " + out + "/a.wav, as " +
                         dir.file("a.flac") + " does\n1 converted, 1 failed\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The folder out already holds a.wav from the run above, so the cases that use it take other
    // inputs. The second case gives --force and a new rate and still may not write over its own
    // input. The table holds only paths, so silence.wav can be written after it.
    const std::vector<Case> cases = {
        {{"-o", dir.path(), "--name", "taken.wav", dir.file("a.flac")},
         "brindlox-cli: " + dir.file("taken.wav") + ": already exists (--force replaces it)\n"},
        {{"--force", "--rate", "11025", "-o", dir.path() + "/b", dir.file("b/a.wav")},
         "brindlox-cli: " + dir.file("b/a.wav") + ": is the input itself\n"},
        {{"-o", out, dir.file("text.wav")},
         "brindlox-cli: " + dir.file("text.wav") +
             ": is not a recording this program reads (Format not recognised.)\n"},
        {{"-o", out, dir.file("missing.wav")},
         "brindlox-cli: " + dir.file("missing.wav") + ": No such file or directory\n"},
        {{"-o", dir.file("taken.wav"), dir.file("a.flac")},
         "brindlox-cli: " + dir.file("taken.wav") + ": is not a folder\n"},
        {{"--loudness", "-16", "-o", out, "--name", "silent.wav", dir.file("silence.wav")},
         "brindlox-cli: " + dir.file("silence.wav") +
             ": has no loudness to bring to a level (it is silent, or shorter than 0.4 s)\n"},
    };
    // A whole second, well over the 0.4 s the message speaks of, so it is the silence that refuses
    // it and not the length.
    WriteRecording(dir.file("silence.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                   std::vector<float>(48000, 0.0f));
    // Kept for the check after the loop that the refused run with --force left the input as it
    // was.
    const Bytes before = ReadBytes(dir.file("b/a.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(ReadBytes(dir.file("taken.wav")), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(dir.file("b/a.wav")), before);

    // A full disk: the save fails, and leaves no file and no temporary behind.
    const std::string full = dir.path() + "/full";
    mkdir(full.c_str(), 0777);
    CliRun run;
    run.args = {"convert", "-o", full, dir.file("a.flac")};
    // The limit on file size stands in for the full disk. The output would be 0.2 s at 44100 Hz,
    // 8820 frames or 17684 bytes with its header, so the write fails after 4096.
    run.fileSizeLimit = 4096;
    r = RunCli(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brindlox-cli: " + full + "/a.wav: File too large\n");
    EXPECT_TRUE(std::filesystem::is_empty(full));

    // Usage: exit status 2.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"convert"},
                                               {"convert", "--rate", "48000", "x.wav"},
                                               {"convert", "--loudness", "5", "x.wav"},
                                               {"convert", "--name", "{nope}.wav", "x.wav"}}) {
        // No input, a rate not accepted, a loudness above zero and an unknown field in the name.
        // There is no x.wav here, so a status of 2 and not 1 also shows that the options are
        // judged before a file is opened.
        r = RunCli(args);
        EXPECT_EQ(r.status, 2) << r.err;
    }
}

TEST(CliConvert, MemoryStaysBoundedWhateverTheLength)
{
    // Four minutes of 48 kHz stereo float: 92 MB in, 42 MB out.  A conversion
    // that held the sound, in or out, would pass the bound.
    ScratchDir dir;
    const int rate = 48000;
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(dir.file("long.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const std::vector<float> second = Tone(440, 0.3, rate, 2, 1.0);
        // The same second is written 240 times, so the test need not hold the whole sound either.
        // 440 Hz makes whole cycles in a second, so the repeats join without a click.
        for (int s = 0; s < 240; ++s) sf_writef_float(f, second.data(), rate);
        sf_close(f);
    }
    // What the process takes anyway: a conversion of a second.
    WriteRecording(dir.file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2,
                   Tone(440, 0.3, rate, 2, 1.0));
    // The baseline uses the loudness option too, so that what the program loads for measuring is
    // counted in it and not against the long run.
    CliRun smallRun;
    smallRun.args = {"convert",  "--loudness", "-16",       "-o",
                     dir.path(), "--name",     "small.wav", dir.file("short.wav")};
    smallRun.measurePeak = true;
    const CliResult small = RunCli(smallRun);
    ASSERT_EQ(small.status, 0) << small.err;
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--loudness", "-16", "--mono"}}) {
        std::vector<std::string> args = {"convert", "--force", "-o", dir.path(), "--name", "out.wav"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir.file("long.wav"));
        CliRun run;
        run.args = args;
        run.measurePeak = true;
        const CliResult r = RunCli(run);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_GT(small.peakResidentKiB, 0);
        // Only the growth over the short run is bounded. 16 MiB is well under the 42 MB of stereo
        // output, or the 92 MB of input, that a conversion holding either would need.
        EXPECT_LT(r.peakResidentKiB, small.peakResidentKiB + 16 * 1024) << "options: " << options.size();
        struct stat st;
        ASSERT_EQ(stat(dir.file("out.wav").c_str(), &st), 0);
        // Shows that the whole sound was written: the smaller output, mono, is 240 * 44100 * 2 =
        // 21168000 bytes.
        EXPECT_GT(st.st_size, 20 * 1000 * 1000);
    }
}

// A header's rate, however absurd, cannot make the resampler's output large:
// at 1 Hz each frame in is 11025 out, which asked for a block's worth at once
// (2000 frames, 88 MB here; 8192, 361 MB).  ASan's quarantine would hold what
// is freed: off.
TEST(CliConvert, AnAbsurdRateInTheHeaderTakesNoMoreMemory)
{
    ScratchDir dir;
    WriteBytes(dir.file("usual.wav"), MakeWav(22050, 1, 16, 2000));
    // Both the baseline and the odd files go through this one set of arguments and environment, so
    // their peaks can be compared.
    const auto convert = [&](const std::string& in) {
        CliRun run;
        run.args = {"convert", "--force", "-o", dir.path(), "--name", "out.wav", dir.file(in)};
        run.env = {{"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
        run.measurePeak = true;
        return RunCli(run);
    };
    const CliResult usual = convert("usual.wav");
    ASSERT_EQ(usual.status, 0) << usual.err;
    ASSERT_GT(usual.peakResidentKiB, 0);
    struct Case {
        uint32_t rate;
        uint32_t frames;
        int64_t outFrames;  // at the rate convert picks, 11025 or 44100
    };
    // The first case stretches 2000 frames to 22050000. The second shrinks 8192 frames to 8192 *
    // 44100 / 2147483647, about 0.17, which rounds to none.
    for (const Case& c : {Case{1, 2000, 2000 * 11025}, Case{2147483647, 8192, 0}}) {
        SCOPED_TRACE(c.rate);
        WriteBytes(dir.file("odd.wav"), MakeWav(c.rate, 1, 16, c.frames));
        const CliResult r = convert("odd.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.peakResidentKiB, usual.peakResidentKiB + 16 * 1024);
        struct stat st;
        ASSERT_EQ(stat(dir.file("out.wav").c_str(), &st), 0);
        // A mono frame is two bytes after a 44-byte header: 44100044 bytes for the first case, and
        // the bare header for the second, which still counts as a success.
        EXPECT_EQ(st.st_size, 44 + 2 * c.outFrames);
    }
}

// A file's name, shown in its loudness line, cannot drive the terminal.
TEST(CliConvert, TheLoudnessLineEscapesTheNamesControlCharacters)
{
    ScratchDir dir;
    // The literal is in two parts because a hexadecimal escape takes every hexadecimal digit that
    // follows: "\x07b" would be the one character 7B.
    const std::string name =
        "a\x1b]0;pwned\x07"
        "b.wav";
    WriteRecording(dir.file(name), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, Tone(500, 0.3, 48000, 1, 1.0));
    const CliResult r = RunCli({"convert", "--loudness", "-20", "-o", dir.file("out"), dir.file(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    // The escape character appears as \033 and the bell as \a, in the style of C, while the
    // printable characters between them stay as they are.
    EXPECT_NE(r.err.find("a\\033]0;pwned\\ab.wav: "), std::string::npos) << r.err;
}

// {title} is the recording's own title tag, made fit for a file name.
TEST(CliConvert, TheTitleTagNamesTheOutputSafely)
{
    ScratchDir dir;
    struct Case {
        const char* tag;  // nullptr: none
        const char* output;
    };
    // A slash, a control character and a byte that is not UTF-8 each become one underscore, and so
    // does a leading dot; ".." as a whole becomes a single one. C2 9B is one control character in
    // two bytes, hence one underscore, while the accented letter is kept. With no tag the name
    // falls back on the input's stem.
    const std::vector<Case> cases = {
        {"Rain", "Rain.wav"},
        {"a/b", "a_b.wav"},
        {"..", "_.wav"},
        {".hidden", "_hidden.wav"},
        {"\xC2\x9B"
         "2J",
         "_2J.wav"},
        {"caf\xC3\xA9", "caf\xC3\xA9.wav"},
        {"bad\xFF", "bad_.wav"},
        {nullptr, "untagged.wav"},
    };
    const std::vector<float> tone = Tone(500, 0.3, 48000, 1, 0.2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir.file("out"), input = dir.file(c.tag ? "tagged.wav" : "untagged.wav");
        // Emptied for each case, so that the listing below holds what this run wrote and nothing
        // older.
        std::filesystem::remove_all(out);
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(input.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        if (c.tag) sf_set_string(f, SF_STR_TITLE, c.tag);
        sf_writef_float(f, tone.data(), static_cast<sf_count_t>(tone.size()));
        // Closing completes the file's header, so it comes before the program reads the recording.
        sf_close(f);
        const CliResult r = RunCli({"convert", "-o", out, "--name", "{title}.wav", input});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> written;
        // The folder is listed rather than one name looked up, so a second file, or a subfolder
        // made from the slash in "a/b", would fail the comparison too.
        for (const auto& e : std::filesystem::directory_iterator(out)) written.push_back(e.path().filename());
        EXPECT_EQ(written, std::vector<std::string>{c.output});
    }
}

}  // namespace
