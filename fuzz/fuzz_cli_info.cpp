// brindlox-cli info on arbitrary file bytes: a new reader of untrusted files.
// Besides the sanitizers, what it reports is checked against the system's own
// whole-file routines on the same bytes: LoadPuzzleFile for the kind, the text
// and the sound's size, GetSamplesPerSec over the whole sound for the rate, the
// layer's WAV reader over the whole sound for its format; and its JSON line
// must be the JSON library's own and parse back to the same facts.  Anything
// else is asked of the decoders (libsndfile, then FFmpeg's libraries).
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/backend.h"
#include "cli/factsjson.h"
#include "cli/text.h"
#include "conversion/conversion.h"
#include "headless.h"
#include "platform/core/cp1252.h"
#include "platform/core/wavimage.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// GetSamplesPerSec on the whole of an image, as Load WAV would run it.
bool WholeRate(CliBackend& cli, char* image, size_t size, int32_t& rate)
{
    lpSoundBuffer = image;
    dwSoundSize = static_cast<DWORD>(size);
    rate = GetSamplesPerSec();
    lpSoundBuffer = nullptr;
    dwSoundSize = 0;
    return cli.takeMessages().empty();
}

void CheckSound(CliBackend& cli, const FileFacts& facts, std::string sound)
{
    FUZZ_CHECK(facts.soundBytes && *facts.soundBytes == sound.size());
    int32_t rate = 0;
    const bool found = WholeRate(cli, sound.data(), sound.size(), rate);
    FUZZ_CHECK(facts.sampleRate.has_value() == found);
    if (found) FUZZ_CHECK(*facts.sampleRate == rate);
    FUZZ_CHECK(facts.accepted == (found && IsAcceptedRate(rate)));
    // Inputs are far below the most info reads for the format chunks, so it must
    // see what a reader of the whole sound sees.
    WavImage whole;
    const bool readable = whole.open(sound.data(), sound.size());
    FUZZ_CHECK(facts.channels.has_value() == readable);
    if (readable) {
        FUZZ_CHECK(*facts.channels == whole.channels());
        FUZZ_CHECK(*facts.encoding == whole.encoding());
        FUZZ_CHECK(*facts.duration == static_cast<double>(whole.frames()) / whole.sampleRate());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Headless();  // the scratch file and no audio device
    WriteScratch(data, size);
    const std::string path = ScratchFile();
    CliBackend& cli = InstallCliBackend();
    const FileFacts facts = InspectFile(path);
    cli.takeMessages();

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string plain = bytes;
    for (char& c : plain) c = static_cast<char>(c ^ CRYPT_KEY);
    const bool puzzle = size >= 4 && plain.compare(0, 4, PUZZLE_MAGIC) == 0;
    const bool wav =
        !puzzle && size >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;

    if (puzzle) {
        FUZZ_CHECK(facts.kind == FileType::Puzzle);
        std::strcpy(szFileName, path.c_str());
        LoadPuzzleFile();
        const std::vector<std::string> messages = cli.takeMessages();
        if (!messages.empty()) {
            FUZZ_CHECK(facts.error && *facts.error == messages.at(0));
            FUZZ_CHECK(!facts.title && !facts.soundBytes);
        } else {
            FUZZ_CHECK(!facts.error);
            char title[sizeof szTitle], quote[sizeof szQuote];
            GetWindowText(hTitleEdit, title, sizeof title);
            GetWindowText(hQuoteEdit, quote, sizeof quote);
            FUZZ_CHECK(facts.title && *facts.title == title);
            FUZZ_CHECK(facts.quote && *facts.quote == quote);
            const std::string sound(lpSoundBuffer ? lpSoundBuffer : "", dwSoundSize);
            DeleteSoundBuffer();
            CheckSound(cli, facts, sound);
        }
    } else if (wav) {
        FUZZ_CHECK(facts.kind == FileType::Wav && !facts.error && !facts.title);
        CheckSound(cli, facts, bytes);
    } else if (facts.recording) {
        // What a decoder reads: its facts, and Load WAV's refusal.
        FUZZ_CHECK(facts.kind == FileType::Unknown && !facts.error && !facts.accepted && !facts.soundBytes);
        FUZZ_CHECK(facts.format && !facts.format->empty());
        FUZZ_CHECK(facts.sampleRate && *facts.sampleRate > 0 && facts.channels && *facts.channels > 0);
        FUZZ_CHECK(!facts.duration || *facts.duration >= 0);
    } else {
        FUZZ_CHECK(facts.kind == FileType::Unknown && facts.error && *facts.error == kNotPuzzleOrWav);
        FUZZ_CHECK(!facts.format);
    }

    // The JSON line is the library's own dump of what it parses to, and holds the
    // same facts.
    std::vector<char> room;
    const size_t end = FactsAsJsonLine(path, facts, room, 0);
    const std::string_view written(room.data(), end);
    FUZZ_CHECK(!written.empty() && written.back() == '\n');
    const std::string line(written.substr(0, written.size() - 1));
    FUZZ_CHECK(nlohmann::ordered_json::parse(line).dump() == line);
    const nlohmann::json j = nlohmann::json::parse(line);
    FUZZ_CHECK(j.size() == (facts.recording ? 12u : 11u));
    FUZZ_CHECK(facts.recording ? j["kind"] == "recording" && j["format"] == *facts.format
                               : !j.contains("format"));
    FUZZ_CHECK(j["path"] == path);
    FUZZ_CHECK(j["title"].is_null() ? !facts.title : j["title"] == Utf8FromCp1252(*facts.title));
    FUZZ_CHECK(j["sound_bytes"].is_null() ? !facts.soundBytes : j["sound_bytes"] == *facts.soundBytes);
    FUZZ_CHECK(j["sample_rate"].is_null() ? !facts.sampleRate : j["sample_rate"] == *facts.sampleRate);
    FUZZ_CHECK(j["accepted"] == facts.accepted);
    FUZZ_CHECK(j["error"].is_null() ? !facts.error : j["error"] == *facts.error);
    return 0;
}
