// Reading a WAV image that lies in memory, in place, a piece at a time.  Internal
// to the layer: playback decodes from the audio callback with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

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

    // Loads the decoder's library, at the first call; false if it cannot be had.
    // openDecoder() loads it too: this lets the loading be done apart.
    static bool loadDecoder();
    // prepare() then openDecoder().
    bool open(const void* data, size_t size);
    // As open(), for an image of which only the first `have` of its `size` bytes
    // are at data: enough for its facts without reading its samples (those past
    // `have` decode as silence).  NeedMore when the chunks before the samples run
    // past `have`.
    enum class Head { Open, NotReadable, NeedMore };
    Head openHead(const void* data, size_t have, uint64_t size);
    // What openHead tells of the sound, for a caller that wants only that: plain
    // PCM is read from the header by hand, since the decoder's open costs more
    // than reading a small file; any other format is opened by the decoder and
    // closed again.  facts is filled in only when Open.
    struct Facts {
        int channels = 0;
        int sampleRate = 0;
        int64_t frames = 0;
        const char* encoding = "";
    };
    Head readFacts(const void* data, size_t have, uint64_t size, Facts& facts);
    // Checks the header of the size bytes at data and builds the one the decoder is
    // shown; false for anything that is not a RIFF/WAVE image with a format the
    // decoder reads.  The bytes must stay readable until close() or revoke().
    bool prepare(const void* data, size_t size);
    // Opens the decoder on the prepared image.  The decoder is a library we do not
    // control: this may take long, so the window's thread never calls it.
    bool openDecoder();
    // From any thread: once it returns, nothing here reads the image again (reads of
    // the sound find nothing), so its bytes may go even while openDecoder() runs on.
    void revoke();
    void close();
    bool isOpen() const { return file_ != nullptr; }

    int channels() const { return channels_; }
    int sampleRate() const { return rate_; }
    SampleType sampleType() const { return type_; }
    size_t bytesPerSample() const { return type_ == SampleType::Int16 ? 2 : 4; }
    // Frames in the whole sound, as the decoder counts them.
    int64_t frames() const { return frames_; }
    // How the samples are stored: "16-bit PCM", "IMA ADPCM", "A-law"...
    const char* encoding() const { return encoding_; }

    // Decodes up to frames frames of sampleType() into out (frames * channels()
    // samples); returns the number of frames decoded, 0 at the end or on error.
    size_t read(void* out, size_t frames);

    // What the decoder is shown: a header of our own (RIFF, then "fmt " cut to the
    // size its format tag defines, then "fact" of exactly 4 bytes if the image has
    // one that long, then the "data" chunk's header), followed by the image's sound
    // bytes where they lie, and a pad byte after an odd number of them.  Public only
    // for the I/O callbacks.
    struct View {
        unsigned char header[96];
        int64_t headerSize = 0;
        const unsigned char* sound = nullptr;  // null once revoked
        int64_t soundSize = 0;
        int64_t soundHave = 0;  // of soundSize, the bytes at sound; the rest reads as zeros
        int64_t padSize = 0;    // 1 after an odd-sized sound
        int64_t pos = 0;
        std::mutex soundLock;  // held while sound bytes are copied out
    };

private:
    // prepareHead and plainPcmFacts are wavheader.cpp's.
    Head prepareHead(const void* data, size_t have, uint64_t size);
    bool plainPcmFacts(Facts& facts) const;
    // The name info shows for a libsndfile subtype.
    static const char* encodingName(int subtype);

    View view_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    int64_t frames_ = 0;
    const char* encoding_ = "";
    SampleType type_ = SampleType::Int16;
};
