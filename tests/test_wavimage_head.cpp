// The layer's WAV reader on the head of an image: the facts of the whole sound
// from its first bytes, never a byte read past them.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/core/wavimage.h"
#include "support/encoded_wav.h"
#include "support/files.h"

namespace {

// The first `have` bytes of an image in a block of exactly that size, so that
// AddressSanitizer stops any read past them.
std::unique_ptr<unsigned char[]> Head(const Bytes& image, size_t have)
{
    auto head = std::make_unique<unsigned char[]>(have);
    std::memcpy(head.get(), image.data(), have);
    return head;
}

TEST(WavImageHead, TellsTheWholeSoundsFactsFromItsFirstBytes)
{
    const struct {
        const char* encoding;
        int subformat;
        int channels;
    } cases[] = {{"16-bit PCM", SF_FORMAT_PCM_16, 2},   {"24-bit PCM", SF_FORMAT_PCM_24, 1},
                 {"32-bit float", SF_FORMAT_FLOAT, 2},  {"u-law", SF_FORMAT_ULAW, 1},
                 {"IMA ADPCM", SF_FORMAT_IMA_ADPCM, 2}, {"Microsoft ADPCM", SF_FORMAT_MS_ADPCM, 1},
                 {"GSM 6.10", SF_FORMAT_GSM610, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Bytes image = EncodedWav(c.subformat, 22050, c.channels, 100000);
        WavImage whole;
        ASSERT_TRUE(whole.open(image.data(), image.size()));
        EXPECT_STREQ(whole.encoding(), c.encoding);
        const auto head = Head(image, 4096);
        WavImage part;
        ASSERT_EQ(part.openHead(head.get(), 4096, image.size()), WavImage::Head::Open);
        EXPECT_EQ(part.channels(), whole.channels());
        EXPECT_EQ(part.sampleRate(), 22050);
        EXPECT_EQ(part.frames(), whole.frames());
        EXPECT_GE(part.frames(), 100000);
        EXPECT_STREQ(part.encoding(), c.encoding);
    }
}

TEST(WavImageHead, AsksForMoreWhenTheFormatLiesFurther)
{
    Bytes image = MakeWav(44100, 1, 16, 1000);
    // A 10000-byte chunk of its own before "fmt ".
    Bytes junk = {'J', 'U', 'N', 'K', 0x10, 0x27, 0, 0};
    junk.resize(junk.size() + 10000, 0);
    image.insert(image.begin() + 12, junk.begin(), junk.end());
    // Nothing in hand, as when a puzzle's texts end where a block ends: an empty
    // buffer may have no address at all.
    EXPECT_EQ(WavImage().openHead(nullptr, 0, image.size()), WavImage::Head::NeedMore);
    for (const size_t have : {size_t{8}, size_t{12}, size_t{100}, size_t{10020}, size_t{10030}}) {
        const auto head = Head(image, have);
        WavImage part;
        EXPECT_EQ(part.openHead(head.get(), have, image.size()), WavImage::Head::NeedMore) << have;
    }
    const auto head = Head(image, 10100);
    WavImage part;
    EXPECT_EQ(part.openHead(head.get(), 10100, image.size()), WavImage::Head::Open);
    EXPECT_EQ(part.frames(), 1000);
    // Not a WAV image at all is not a matter of reading more.
    const Bytes text(5000, 'x');
    const auto textHead = Head(text, 4096);
    EXPECT_EQ(part.openHead(textHead.get(), 4096, text.size()), WavImage::Head::NotReadable);
}

}  // namespace
