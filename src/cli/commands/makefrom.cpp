// make --from: one make a row of a manifest, in worker processes.  The puzzles'
// names are planned first, in the manifest's order, so that a name two rows
// would write is an error for the second whatever order workers finish in.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands/make.h"
#include "cli/inputs.h"
#include "cli/manifest.h"
#include "cli/outputs.h"
#include "cli/report.h"

namespace {

// A manifest is held whole while its rows are planned; a million rows fit.
constexpr size_t MANIFEST_LIMIT = 256u << 20;

struct Row {
    std::string where;  // MANIFEST:LINE
    MakeJob job;
    std::optional<Outcome> plan;  // a failure found while planning
};

// The folder a manifest's relative paths are taken from.
std::string ManifestFolder(const std::string& path)
{
    if (path == "-") return ".";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int RunMakeFrom(const std::string& path, const std::string& dir, int jobs, bool force,
                const std::optional<ConvertSettings>& convert, CliBackend& cli)
{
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
    // A folder that is missing is made with the first puzzle, as extract makes its own.
    struct stat st;
    if (dir.empty() || (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
        ReportError(dir, dir.empty() ? std::strerror(ENOENT) : "is not a folder");
        ReportSummary("0 made, " + std::to_string(read.size()) + " failed");
        return 1;
    }

    const std::string folder = ManifestFolder(path);
    std::vector<Row> rows(read.size());
    FolderSync folders;                    // each synced once, after the batch
    std::map<std::string, size_t> writer;  // puzzle -> the line of the row that writes it
    for (size_t i = 0; i < read.size(); ++i) {
        const ManifestRow& r = read[i];
        Row& row = rows[i];
        row.where = name + ":" + std::to_string(r.line);
        if (!r.problem.empty()) {
            row.plan = Failure("", r.problem);
            continue;
        }
        if (!r.output.empty() && !IsNameInside(r.output)) {
            row.plan = Failure("", "the output " + r.output +
                                       " is no name inside the output folder (no '/' in front, no"
                                       " empty, '.' or '..' part, nothing hidden)");
            continue;
        }
        const std::string wav = r.wav.front() == '/' || folder == "." ? r.wav : JoinPath(folder, r.wav);
        const std::string puzzle = r.output.empty() ? StemOf(r.wav) + ".pzl" : r.output;
        const std::string out = dir == "." ? puzzle : JoinPath(dir, puzzle);
        row.job = MakeJob{r.title, r.quote, wav, out, force, true, convert, true};
        folders.note(out);
        const auto [it, fresh] = writer.emplace(out, r.line);
        if (!fresh)
            row.plan = Failure(
                "", "would write " + out + ", as the row of line " + std::to_string(it->second) + " does");
    }

    Tally tally(rows.size(), "made");
    const int stoppedBy = RunBatch(
        rows.size(), jobs > 0 ? jobs : ProcessorCount(),
        [&](size_t i) { return rows[i].plan ? *rows[i].plan : MakeOne(rows[i].job, cli); },
        [&](size_t i, const Outcome& o) {
            if (o.ok)
                tally.succeeded(o.message);
            else
                tally.failed(rows[i].where, o.path.empty() ? o.message : o.path + ": " + o.message);
        });
    return tally.end([&] { return folders.finish(); }, true, stoppedBy);
}
