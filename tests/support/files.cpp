/*
 * Gives tests a temporary folder that lives as long as its object, whole-file access that reports
 * trouble through gtest, and WAV images built byte by byte. WavSamples16 relies on the fixed
 * 44-byte header that MakeWav writes and does not look for chunks.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "brindlox-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // The order of directory iteration is unspecified; sorting lets tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // gtest's ASSERT macros need a void function, so a missing file records a failure and the
    // result is empty.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

namespace {

// Low byte first, as WAV requires: 0x1234 is stored as 34 12.
void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

Bytes MakeWav(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames)
{
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    const uint32_t dataSize = frames * blockAlign;
    Bytes b;
    PutTag(b, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data. The default 2205
    // mono 16-bit frames make 4410 data bytes, so 4446 here.
    Put32(b, 36 + dataSize);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);  // PCM
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bits);
    PutTag(b, "data");
    Put32(b, dataSize);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
            // A 441 Hz tone whose phase differs per channel: never silent, never constant.
            const double v = std::sin(2.0 * M_PI * 441.0 * f / (rate ? rate : 1) + c);
            // 8-bit WAV samples are unsigned with silence at 128, so they run from 28 to 228;
            // 16-bit ones are signed, within 12000 of zero.
            if (bits == 8)
                b.push_back(static_cast<unsigned char>(128 + std::lround(v * 100)));
            else
                Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 12000))));
        }
    }
    return b;
}

std::vector<int16_t> WavSamples16(const Bytes& wav)
{
    std::vector<int16_t> samples;
    // Testing i + 1 drops an odd last byte. The bytes FE FF combine to 0xFFFE, which the cast
    // turns into -2.
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
        samples.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
    return samples;
}
