// The layer's WAV reader on the head of an image: the facts of the whole sound
// from its first bytes, never a byte read past them.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A header of the given fields, "fmt " of fmtSize bytes (18 and up with a zero
// extension size), a "fact" chunk if asked, then a "data" chunk header of
// dataSize: the sound's bytes themselves are never read for the facts.
Bytes PcmHeader(uint16_t channels, uint32_t rate, uint32_t byteRate, uint16_t blockAlign, uint16_t bits,
                uint32_t dataSize, uint32_t fmtSize, bool fact)
{
    Bytes b;
    const auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto tag = [&](const char* id) { b.insert(b.end(), id, id + 4); };
    tag("RIFF");
    put(4 + 8 + fmtSize + (fact ? 12 : 0) + 8 + uint64_t{dataSize}, 4);
    tag("WAVE");
    tag("fmt ");
    put(fmtSize, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(byteRate, 4);
    put(blockAlign, 2);
    put(bits, 2);
    b.resize(b.size() + (fmtSize - 16), 0);
    if (fact) {
        tag("fact");
        put(4, 4);
        put(dataSize / (blockAlign ? blockAlign : 1), 4);
    }
    tag("data");
    put(dataSize, 4);
    return b;
}

// Plain PCM is read without the decoder: over every field it checks, and the
// edges of each, the facts must be the decoder's own, or the decoder must be
// what answers.
TEST(WavImageHead, FactsOfPlainPcmAreTheDecodersOwn)
{
    size_t cases = 0, open = 0;
    for (const uint16_t channels : {1, 2, 3, 8, 256, 257, 1025})
        for (const uint32_t rate : {1u, 8000u, 44100u, 1000000u, 1000001u, 0x7FFFFFFFu, 0x80000000u})
            for (const uint16_t bits : {0, 8, 12, 16, 24, 32, 33, 64})
                for (const int alignDelta : {0, 1, -1})
                    for (const int rateDelta : {0, 1})
                        for (const uint32_t fmtSize : {16u, 18u})
                            for (const bool fact : {false, true}) {
                                const int exact = channels * ((bits + 7) / 8);
                                const uint16_t align = static_cast<uint16_t>(exact + alignDelta);
                                const uint32_t byteRate =
                                    static_cast<uint32_t>(uint64_t{rate} * align) + rateDelta;
                                for (const uint32_t data :
                                     {0u, uint32_t{align} * 100 + 1, uint32_t{align} * 1000}) {
                                    const Bytes head =
                                        PcmHeader(channels, rate, byteRate, align, bits, data, fmtSize, fact);
                                    const uint64_t size = head.size() + uint64_t{data};
                                    const auto bytes = Head(head, head.size());
                                    WavImage decoder;
                                    const WavImage::Head expected =
                                        decoder.openHead(bytes.get(), head.size(), size);
                                    WavImage::Facts facts;
                                    WavImage reader;
                                    const WavImage::Head found =
                                        reader.readFacts(bytes.get(), head.size(), size, facts);
                                    ++cases;
                                    SCOPED_TRACE(::testing::Message()
                                                 << channels << " channels, " << rate << " Hz, " << bits
                                                 << " bits, align " << align << ", byte rate " << byteRate
                                                 << ", data " << data << ", fmt " << fmtSize
                                                 << (fact ? ", fact" : ""));
                                    ASSERT_EQ(found, expected);
                                    if (found != WavImage::Head::Open) continue;
                                    ++open;
                                    EXPECT_EQ(facts.channels, decoder.channels());
                                    EXPECT_EQ(facts.sampleRate, decoder.sampleRate());
                                    EXPECT_EQ(facts.frames, decoder.frames());
                                    EXPECT_STREQ(facts.encoding, decoder.encoding());
                                    EXPECT_FALSE(reader.isOpen());
                                }
                            }
    // The grid reaches both sides of the decoder's own refusals.
    EXPECT_GT(open, cases / 4);
    EXPECT_LT(open, cases);
}

}  // namespace
