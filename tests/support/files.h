// Small file helpers for the tests: scratch folders, whole-file reads and writes,
// and WAV images made on the spot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// A fresh folder under $TMPDIR, removed with everything in it at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// A canonical PCM WAV image: RIFF header, "fmt " chunk, "data" chunk with a
// deterministic, non-silent signal.
Bytes MakeWav(uint32_t rate, uint16_t channels = 1, uint16_t bits = 16, uint32_t frames = 2205);

// The little-endian 16-bit samples of a 16-bit PCM image made by MakeWav.
std::vector<int16_t> WavSamples16(const Bytes& wav);
