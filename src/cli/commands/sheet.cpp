// sheet: the answer sheet of a round as one HTML page, the puzzles numbered in
// the order given (a folder's as -r walks it, a manifest's by its rows), each
// with its title, quote, duration and waveform; --players keeps the numbers
// only.  A puzzle that cannot be read leaves no sheet: a sheet that skipped one
// would number the rest wrongly.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/conversionoptions.h"
#include "cli/inputs.h"
#include "cli/manifest.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "cli/sheetpage.h"
#include "cli/text.h"
#include "conversion/conversion.h"
#include "platform/core/cp1252.h"
#include "platform/core/wavimage.h"
#include "platform/fileio.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

// Bound to the command line by AddSheetOptions. RunSheet and ManifestEntries read it only after
// the parse.
struct SheetOptions {
    std::string out;
    std::string from;  // a manifest
    std::string title = "Answer sheet";
    bool players = false;
    bool force = false;
    bool quiet = false;
    InputOptions inputs;
};
SheetOptions given;  // filled in by the parse

// Each outline has this many columns however long its sound is, so the entries stay small and can
// be drawn alike.
constexpr size_t kColumns = 400;
constexpr size_t MANIFEST_LIMIT = 256u << 20;

// The lowest and highest sample of each column of the WAV image, over all its
// channels, and its length; false if the image cannot be decoded.
bool Outline(const void* image, size_t size, SheetEntry& entry)
{
    WavImage wav;
    // The rate is a divisor below, so a rate of zero or less counts as undecodable.
    if (!wav.open(image, size) || wav.sampleRate() <= 0) return false;
    // A negative frame count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned length.
    const uint64_t frames = static_cast<uint64_t>(std::max<int64_t>(wav.frames(), 0));
    const int channels = wav.channels();
    entry.seconds = static_cast<double>(frames) / wav.sampleRate();
    // Starting from 0 keeps low at or below the middle line and high at or above it. A column that
    // receives no frame, as happens when there are fewer than 400, stays flat.
    entry.low.assign(kColumns, 0.0f);
    entry.high.assign(kColumns, 0.0f);
    // An empty sound succeeds with a flat outline. Returning here also keeps the column
    // calculation from dividing by zero.
    if (frames == 0) return true;
    constexpr size_t kBlock = 4096;
    std::vector<unsigned char> block(kBlock * static_cast<size_t>(channels) * wav.bytesPerSample());
    uint64_t at = 0;
    // A read that gives nothing ends the loop too, so a file holding fewer frames than it
    // announces cannot hang it; the columns not reached stay flat.
    for (size_t got; at < frames && (got = wav.read(block.data(), kBlock)) > 0;) {
        for (size_t f = 0; f < got; ++f, ++at) {
            // Spreads the frames evenly over the columns: of 44100 frames, frame 110 gives 44000 /
            // 44100 = 0 and frame 111 gives 44400 / 44100 = 1. The cap keeps the index inside the
            // vectors should the last block run past the announced length.
            const size_t column =
                static_cast<size_t>(std::min<uint64_t>(at * kColumns / frames, kColumns - 1));
            for (int ch = 0; ch < channels; ++ch) {
                // Samples are interleaved by frame: in stereo, the second channel of frame 2 is at
                // 2 * 2 + 1 = 5.
                const size_t k = f * static_cast<size_t>(channels) + static_cast<size_t>(ch);
                float v;
                switch (wav.sampleType()) {
                case WavImage::SampleType::Int16:
                    // Scales to the range of the float samples: -32768 becomes -1.0 and 16384
                    // becomes 0.5.
                    v = reinterpret_cast<const int16_t*>(block.data())[k] / 32768.0f;
                    break;
                case WavImage::SampleType::Int32:
                    // Divided as a double and narrowed afterwards, since a float cannot hold every
                    // 32-bit integer exactly.
                    v = static_cast<float>(reinterpret_cast<const int32_t*>(block.data())[k] / 2147483648.0);
                    break;
                default: v = reinterpret_cast<const float*>(block.data())[k]; break;
                }
                entry.low[column] = std::min(entry.low[column], v);
                entry.high[column] = std::max(entry.high[column], v);
            }
        }
    }
    return true;
}

// A puzzle's entry, loaded as Load Puzzle loads it.
Outcome PuzzleEntry(const std::string& path, CliBackend& cli, SheetEntry& entry)
{
    // LoadPuzzleFile takes no argument, so the name has to be set before it is called.
    if (!SetFileName(path)) return Failure(path, std::strerror(errno));
    // Empties the backend's messages, so that those taken after the load belong to this puzzle
    // alone.
    cli.takeMessages();
    LoadPuzzleFile();
    const std::vector<std::string> messages = cli.takeMessages();
    // The load reports trouble only through messages here, so a single one means failure. A reason
    // found by WhyUnreadable is preferred to the window's wording.
    if (!messages.empty()) {
        const std::string unreadable = WhyUnreadable(path);
        return Failure(path, unreadable.empty() ? JoinedMessages(messages) : unreadable);
    }
    entry.title = Utf8FromCp1252(szTitle);
    entry.quote = ToLf(Utf8FromCp1252(szQuote));
    // A puzzle without sound is no failure: Outline is not called and the entry keeps its default
    // duration and waveform.
    const bool decoded = dwSoundSize == 0 || Outline(lpSoundBuffer, dwSoundSize, entry);
    // Released before the result is looked at, so that neither return leaves a sound held. The
    // outline is already in entry.
    DeleteSoundBuffer();
    if (!decoded) return Failure(path, "its sound is not one libsndfile can decode");
    return {};
}

// A manifest row's entry: its text as make would put it in the puzzle, its
// sound (its clip, where the row gives one) as make --convert would hold it.
Outcome RowEntry(const ManifestRow& row, const std::string& wav, SheetEntry& entry)
{
    // A fault found while the manifest was read fails only this row. The empty path tells
    // ManifestEntries that the message concerns the row itself and not a sound file.
    if (!row.problem.empty()) return Failure("", row.problem);
    std::string title, quote, problem;
    if (!Cp1252FromUtf8Text(row.title, title, problem)) return Failure("", "the title " + problem);
    if (!Cp1252FromUtf8Text(ToCrLf(row.quote), quote, problem)) return Failure("", "the quote " + problem);
    // Converted back from code page 1252 rather than copied from the row, so the sheet shows the
    // text as the puzzle would hold it.
    entry.title = Utf8FromCp1252(title);
    // Only the quote is put in capitals; the title keeps its case.
    entry.quote = ToLf(Utf8FromCp1252(UppercaseCp1252(quote)));

    ConvertSettings settings;
    if (const std::string wrong = ClipInto(row.clip, settings); !wrong.empty()) return Failure("", wrong);
    Conversion conversion;
    if (!conversion.open(wav, settings, problem)) return Failure(wav, problem);
    std::string image;
    image.reserve(conversion.outputSize());
    // The converted WAV is collected in memory and no file is made. Returning true tells the
    // conversion that the piece was taken.
    if (!conversion.write(
            [&](const char* data, size_t count) {
                image.append(data, count);
                return true;
            },
            problem))
        return Failure(wav, problem);
    if (!Outline(image.data(), image.size(), entry)) return Failure(wav, "its sound cannot be decoded");
    return {};
}

// The folder a manifest's relative paths are taken from.
std::string ManifestFolder(const std::string& path)
{
    // Standard input has no folder, so its rows are taken from the current one. Otherwise
    // "rounds/may.csv" gives "rounds", "may.csv" gives "." and "/may.csv" gives "/".
    if (path == "-") return ".";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The entries of the manifest's rows, each row that fails reported and counted
// in failed; false, reported, when the manifest as a whole cannot be read.
bool ManifestEntries(const std::string& path, std::vector<SheetEntry>& entries, size_t& failed)
{
    const std::string name = path == "-" ? "standard input" : path;
    std::string text;
    if (!ReadFileOrInput(path, text, MANIFEST_LIMIT)) {
        ReportError(name, errno == EFBIG ? "holds more than " + std::to_string(MANIFEST_LIMIT) +
                                               " bytes, more than a manifest may"
                                         : std::strerror(errno));
        return false;
    }
    std::vector<ManifestRow> rows;
    std::string problem;
    size_t line = 0;
    if (!ReadManifest(text, rows, problem, line)) {
        ReportError(name + ":" + std::to_string(line), problem);
        return false;
    }
    const std::string folder = ManifestFolder(path);
    Progress progress(rows.size(), "read", given.quiet);
    for (const ManifestRow& row : rows) {
        progress.update(entries.size() + failed, failed);  // the rows before this one
        // Only a relative path is joined to the folder. An empty one stays empty, since joining
        // would make it name the folder itself.
        const std::string wav =
            row.wav.empty() || row.wav.front() == '/' || folder == "." ? row.wav : JoinPath(folder, row.wav);
        SheetEntry entry;
        const Outcome o = RowEntry(row, wav, entry);
        // A failed row does not end the loop, so one run reports every bad row. The caller then
        // refuses to write the sheet.
        if (o.ok) {
            entries.push_back(std::move(entry));
            continue;
        }
        ++failed;
        const std::string where = name + ":" + std::to_string(row.line);
        ReportError(where, o.path.empty() ? o.message : o.path + ": " + o.message);
    }
    return true;
}

}  // namespace

void AddSheetOptions(CLI::App& command)
{
    command.add_option("-o,--output", given.out, "the HTML page to write")->type_name("FILE");
    command
        .add_option("--from", given.from,
                    "the puzzles a manifest's rows would make, in its order ('-': standard input)")
        ->type_name("MANIFEST");
    command.add_option("--title", given.title, "the page's heading (default: Answer sheet)")
        ->type_name("TEXT");
    command.add_flag("--players", given.players, "only the numbers, with lines to write the answers on");
    command.add_flag("--force", given.force, "replace FILE if it exists");
    AddQuietOption(command, given.quiet);
    AddInputOptions(command, given.inputs, "PUZZLE", "puzzle files, or folders of them");
}

int RunSheet(const CLI::App& command, CliBackend& cli)
{
    const SheetOptions& options = given;
    if (command.count("--output") == 0) return UsageError("-o is required", command);
    const bool manifest = command.count("--from") != 0;
    // Equal means both sources were given or neither was; exactly one is required.
    if (manifest == HasInputs(options.inputs))
        return UsageError(manifest ? "--from cannot go with PUZZLE or --files-from: the rows name the sounds"
                                   : "PUZZLE, --files-from or --from is required",
                          command);
    // Asked before anything is loaded, so a refused output costs no reading.
    if (const std::string refused = RefuseOutput(options.out, options.force); !refused.empty()) {
        ReportError(options.out, refused);
        return 1;
    }

    std::vector<SheetEntry> entries;
    size_t failed = 0;
    if (manifest) {
        if (!ManifestEntries(options.from, entries, failed)) return 1;
    } else {
        InputList inputs;
        inputs.gather(options.inputs, IsPuzzleName, failed);
        InputList::Reader reader(inputs);
        Progress progress(inputs.size(), "read", given.quiet);
        // Inputs that failed while gathered are not in the list, so they are taken out of the
        // progress. With 2 of them and 10 inputs listed, 3 entries and 1 failed load show 3 + 3 -
        // 2 = 4 of 10.
        const size_t gatherFailed = failed;
        for (Input input; reader.next(input);) {
            progress.update(entries.size() + failed - gatherFailed, failed - gatherFailed);
            SheetEntry entry;
            const Outcome o = PuzzleEntry(input.path, cli, entry);
            if (o.ok) {
                // Entries are appended in input order, and a puzzle's number rests on that order.
                entries.push_back(std::move(entry));
            } else {
                ++failed;
                ReportError(o.path, o.message);
            }
        }
    }
    // The total counts gathering failures as well: 2 failures beside 8 entries read "2 of 10".
    if (failed != 0) {
        ReportError(options.out, "not written: " + std::to_string(failed) + " of " +
                                     std::to_string(failed + entries.size()) + " puzzles failed");
        return 1;
    }

    // The heading comes from the command line in the locale's encoding, while the entries' texts
    // are UTF-8 already.
    const std::string page = SheetPage(Utf8FromLocale(options.title), entries, options.players);
    const SaveTarget target = options.force ? SaveTarget::MayReplace : SaveTarget::MustBeNew;
    const int err = WriteSafely(
        options.out.c_str(), static_cast<int64_t>(page.size()), target,
        [&page](int fd) { return WriteAll(fd, page.data(), static_cast<long>(page.size())) >= 0; });
    if (err != 0) {
        ReportError(options.out, SaveFailure(err, options.force));
        return 1;
    }
    return 0;
}
