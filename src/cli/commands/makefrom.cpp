// make --from: one make a row of a manifest, through the batch runner.  The
// puzzles' names (a row's output, or the --name template filled in) are planned
// first, in the manifest's order, so that a name two rows would write is an
// error for the second whatever order workers finish in.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands/make.h"
#include "cli/conversionoptions.h"
#include "cli/inputs.h"
#include "cli/manifest.h"
#include "cli/names.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "cli/text.h"

namespace {

// A manifest is held whole while its rows are planned; a million rows fit.
constexpr size_t MANIFEST_LIMIT = 256u << 20;

struct Row {
    std::string where;  // MANIFEST:LINE
    size_t line = 0;
    MakeJob job;
    std::optional<Outcome> problem;  // what is wrong with the row itself
};

// The folder a manifest's relative paths are taken from.
std::string ManifestFolder(const std::string& path)
{
    if (path == "-") return ".";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
    const std::string name = path == "-" ? "standard input" : path;
    std::string text;
    if (!ReadFileOrInput(path, text, MANIFEST_LIMIT)) {
        ReportError(name, errno == EFBIG ? "holds more than " + std::to_string(MANIFEST_LIMIT) +
                                               " bytes, more than a manifest may"
                                         : std::strerror(errno));
        return 1;
    }
    std::vector<ManifestRow> read;
    std::string problem;
    size_t line = 0;
    if (!ReadManifest(text, read, problem, line)) {
        ReportError(name + ":" + std::to_string(line), problem);
        return 1;
    }
    const std::string folder = ManifestFolder(path);
    std::vector<Row> rows(read.size());
    for (size_t i = 0; i < read.size(); ++i) {
        const ManifestRow& r = read[i];
        Row& row = rows[i];
        row.where = name + ":" + std::to_string(r.line);
        row.line = r.line;
        if (!r.problem.empty()) {
            row.problem = Failure("", r.problem);
            continue;
        }
        if (!r.output.empty() && !IsNameInside(r.output)) {
            row.problem = Failure("", "the output " + r.output +
                                          " is no name inside the output folder (no '/' in front, no"
                                          " empty, '.' or '..' part, nothing hidden)");
            continue;
        }
        const std::string wav = r.wav.front() == '/' || folder == "." ? r.wav : JoinPath(folder, r.wav);
        const std::string puzzle = PuzzleOf(options, r, i, read.size());
        // A clip takes the sound through convert, with the batch's settings if any.
        std::optional<ConvertSettings> settings = options.convert;
        if (r.clip.any()) {
            settings = options.convert.value_or(ConvertSettings{});
            if (const std::string wrong = ClipInto(r.clip, *settings); !wrong.empty()) {
                row.problem = Failure("", wrong);
                continue;
            }
        }
        row.job = MakeJob{.title = r.title,
                          .quote = r.quote,
                          .wav = wav,
                          .out = dir == "." ? puzzle : JoinPath(dir, puzzle),
                          .force = options.force,
                          .utf8 = true,
                          .convert = settings,
                          .makeFolders = true};
    }

    // A folder that is missing is made with the first puzzle, as extract makes its own.
    return RunBatchCommand({
        .verb = "made",
        .dir = dir,
        .count = rows.size(),
        .quiet = options.quiet,
        .jobs = options.jobs,
        .name =
            [&](size_t i, std::string& out) {
                if (rows[i].problem) return false;
                out = rows[i].job.out;
                return true;
            },
        .who = [&](size_t j) { return "the row of line " + std::to_string(rows[j].line); },
        .work = [&](size_t i) { return rows[i].problem ? *rows[i].problem : MakeOne(rows[i].job, cli); },
        .line =
            [&](size_t i, const Outcome& o) {
                return Failure(rows[i].where, o.path.empty() ? o.message : o.path + ": " + o.message);
            },
    });
}
