// Reading a WAV image that lies in memory, in place, a piece at a time.  Internal
// to the layer: playback decodes from the audio callback with it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct sf_private_tag SNDFILE;

class WavImage {
public:
    // How samples come out: 16-bit PCM stays bit-exact as short, wider integers
    // keep their precision as int, everything else (float, ADPCM, a-law...) as float.
    enum class SampleType { Int16, Int32, Float32 };

    WavImage() = default;
    ~WavImage() { close(); }
    WavImage(const WavImage&) = delete;
    WavImage& operator=(const WavImage&) = delete;

    // Opens the size bytes at data, which must stay readable until close().  False
    // for anything that is not a RIFF/WAVE image the decoder can read.
    bool open(const void* data, size_t size);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    int channels() const { return channels_; }
    int sampleRate() const { return rate_; }
    SampleType sampleType() const { return type_; }
    size_t bytesPerSample() const { return type_ == SampleType::Int16 ? 2 : 4; }

    // Decodes up to frames frames of sampleType() into out (frames * channels()
    // samples); returns the number of frames decoded, 0 at the end or on error.
    size_t read(void* out, size_t frames);

    // What the decoder is shown: a canonical RIFF header of our own, then the
    // image's own "fmt ", "fact" and "data" chunks where they lie.  Public only
    // for the I/O callbacks.
    struct View {
        struct Piece {
            const unsigned char* bytes;
            int64_t size;
        };
        Piece pieces[10];  // our RIFF header, then header, body and pad byte of three chunks
        int count;
        int64_t size;
        int64_t pos;
        unsigned char headers[48];  // the bytes of our own that the pieces point into
    };

private:
    View view_{};
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    SampleType type_ = SampleType::Int16;
};

// Opens size bytes at data and decodes them to the end in pieces, as playback
// would; returns the frames decoded, or -1 if the image does not open.
long long DecodeWholeImageForTest(const void* data, size_t size);
