/*
 * Encodes through an unnamed temporary file: libsndfile writes it through the descriptor, then the
 * finished bytes are read back through the same descriptor.
 */
#include "support/encoded_wav.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>

Bytes Encode(int subformat, int rate, int channels, const std::vector<int32_t>& samples, int container)
{
    FILE* f = std::tmpfile();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = container | subformat;
    // The final 0 tells libsndfile not to close the descriptor in sf_close, because it is still
    // needed for reading back and belongs to f.
    SNDFILE* out = sf_open_fd(fileno(f), SFM_WRITE, &info, 0);
    EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
    if (out == nullptr) {
        std::fclose(f);
        return {};
    }
    // Samples that do not fill a last frame are left out: 5 samples in stereo make 2 frames.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    if (subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE) {
        // Integers would be stored unscaled in a float file.
        std::vector<float> scaled;
        // Dividing by 2^31 maps full scale to -1.0 up to 1.0, so 2^30 becomes 0.5.
        for (int32_t v : samples) scaled.push_back(static_cast<float>(v / 2147483648.0));
        sf_writef_float(out, scaled.data(), frames);
    } else {
        sf_writef_int(out, samples.data(), frames);
    }
    // Closing completes the header and writes what is pending, so it has to come before the size
    // is taken.
    sf_close(out);
    Bytes bytes(static_cast<size_t>(lseek(fileno(f), 0, SEEK_END)));
    EXPECT_EQ(pread(fileno(f), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    std::fclose(f);
    return bytes;
}

Bytes EncodedWav(int subformat, int rate, int channels, int frames)
{
    std::vector<int32_t> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // 16 significant bits, so 16-bit encodings hold it exactly.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int32_t>(static_cast<int16_t>(std::sin(i * 0.05) * 12000)) * 65536;
    return Encode(subformat, rate, channels, samples);
}
