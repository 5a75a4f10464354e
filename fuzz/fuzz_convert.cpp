// brindlox-cli convert on arbitrary file bytes: the decoders (libsndfile, then
// FFmpeg's libraries for what it cannot read) and the stages after them.
// Besides the sanitizers: a conversion that opens writes exactly the size it
// planned, the input itself or a canonical header of an accepted rate before
// the samples, the same bytes twice; and info calls a file a recording when the
// decoders read it.
#include <cstring>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "headless.h"
#include "platform/littleendian.h"

namespace {

// The output of one conversion of path, or empty where it did not open or write.
std::string Converted(const std::string& path, Conversion& conversion, bool& opened)
{
    std::string problem;
    opened = conversion.open(path, ConvertSettings{}, problem);
    if (!opened) {
        FUZZ_CHECK(!problem.empty());
        return {};
    }
    std::string out;
    const bool written = conversion.write(
        [&](const char* data, size_t size) {
            out.append(data, size);
            return true;
        },
        problem);
    if (!written) {
        FUZZ_CHECK(!problem.empty());
        return {};
    }
    FUZZ_CHECK(out.size() == conversion.outputSize());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Headless();
    WriteScratch(data, size);
    const std::string path = ScratchFile();
    Conversion first;
    bool opened = false;
    const std::string out = Converted(path, first, opened);
    const bool copied = out.size() == size && std::memcmp(out.data(), data, size) == 0;
    if (!out.empty() && !copied) {
        FUZZ_CHECK(out.size() >= 44 && std::memcmp(out.data(), "RIFF", 4) == 0);
        const auto* b = reinterpret_cast<const unsigned char*>(out.data());
        const uint32_t rate = ReadLe32(b + 24);
        FUZZ_CHECK(ReadLe16(b + 20) == 1 && ReadLe16(b + 22) > 0 && ReadLe16(b + 34) == 16);
        FUZZ_CHECK(rate == 11025 || rate == 22050 || rate == 44100);
        FUZZ_CHECK(ReadLe32(b + 40) == out.size() - 44);
        // Whatever the decoder, the same bytes every run.
        Conversion second;
        bool again = false;
        FUZZ_CHECK(Converted(path, second, again) == out);
    }
    const FileFacts facts = InspectFile(path);
    if (facts.recording) FUZZ_CHECK(facts.sampleRate && facts.channels && facts.format);
    if (opened && facts.kind == FileType::Unknown) FUZZ_CHECK(facts.recording);
    RecordingTitle(path);
    return 0;
}
