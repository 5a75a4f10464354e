// make --from: one make a row of a manifest, through the batch runner, the rows
// kept as cli/manifestrows.h keeps them and read back one at a time.  The puzzles'
// names (a row's output, or the --name template filled in) are planned first, in
// the manifest's order, so that a name two rows would write is an error for the
// second whatever order workers finish in.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands/make.h"
#include "cli/conversionoptions.h"
#include "cli/inputs.h"
#include "cli/manifestrows.h"
#include "cli/names.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "cli/text.h"
#include "platform/fileio.h"

namespace {

struct Row {
    std::string where;  // MANIFEST:LINE
    size_t line = 0;
    MakeJob job;
    std::optional<Outcome> problem;  // what is wrong with the row itself
};

// The puzzle of row i (0-based) of count, inside the output folder: the row's
// output, else the template filled in with the wav's stem, the row's title and
// its place.
std::string PuzzleOf(const MakeFromOptions& options, const ManifestRow& row, size_t i, size_t count)
{
    if (!row.output.empty()) return row.output;
    NameFields fields;
    fields.stem = StemOf(row.wav);
    fields.number = i + 1;
    fields.width = NumberWidth(count);
    if (NameNeedsTitle(options.name)) fields.title = TagForFileName(row.title);
    const std::string ext = TemplateExtension(options.name);
    return ExpandName(options.name, fields) + (ext.empty() ? ".pzl" : ext);
}

}  // namespace

int RunMakeFrom(const MakeFromOptions& options, CliBackend& cli)
{
    const std::string& path = options.manifest;
    const std::string& dir = options.dir;
    const std::string name = ManifestName(path);
    RowSpool spool;
    if (!SpoolManifest(path, spool)) return 1;
    const std::string folder = ManifestFolder(path);
    const size_t count = spool.size();
    // Row i as planned, kept for the calls that come for it in turn.
    size_t held = SIZE_MAX;
    Row row;
    const auto rowAt = [&](size_t i) -> const Row& {
        if (i == held) return row;
        held = i;
        const ManifestRow r = spool.at(i);
        row = Row();
        row.where = name + ":" + std::to_string(r.line);
        row.line = r.line;
        if (!r.problem.empty()) {
            row.problem = Failure("", r.problem);
            return row;
        }
        if (!r.output.empty() && !IsNameInside(r.output)) {
            row.problem = Failure("", "the output " + r.output +
                                          " is no name inside the output folder (no '/' in front, no"
                                          " empty, '.' or '..' part, nothing hidden)");
            return row;
        }
        const std::string wav = RowWav(folder, r.wav);
        const std::string puzzle = PuzzleOf(options, r, i, count);
        // A clip takes the sound through convert, with the batch's settings if any.
        std::optional<ConvertSettings> settings = options.convert;
        if (r.clip.any()) {
            settings = options.convert.value_or(ConvertSettings{});
            if (const std::string wrong = ClipInto(r.clip, *settings); !wrong.empty()) {
                row.problem = Failure("", wrong);
                return row;
            }
        }
        row.job = MakeJob{.title = r.title,
                          .quote = r.quote,
                          .wav = wav,
                          .out = dir == "." ? puzzle : JoinPath(dir, puzzle),
                          .force = options.force,
                          .utf8 = true,
                          .convert = settings,
                          .makeFolders = true,
                          .row = true};
        return row;
    };

    // A folder that is missing is made with the first puzzle, as extract makes its own;
    // each is walked once, by the first save into it, and kept open for the rest.
    KeepSaveFolders(true);
    const int status = RunBatchCommand({
        .verb = "made",
        .dir = dir,
        .count = count,
        .quiet = options.quiet,
        .jobs = options.jobs,
        .name =
            [&](size_t i, std::string& out) {
                const Row& r = rowAt(i);
                if (r.problem) return false;
                out = r.job.out;
                return true;
            },
        .who = [&](size_t j) { return "the row of line " + std::to_string(spool.at(j).line); },
        .work =
            [&](size_t i) {
                const Row& r = rowAt(i);
                return r.problem ? *r.problem : MakeOne(r.job, cli);
            },
        .line =
            [&](size_t i, const Outcome& o) {
                return Failure(rowAt(i).where, o.path.empty() ? o.message : o.path + ": " + o.message);
            },
    });
    KeepSaveFolders(false);
    return status;
}
