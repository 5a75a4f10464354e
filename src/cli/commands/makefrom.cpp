// make --from: one make a row of a manifest, in worker processes.  Rows are read
// as they come and handed out a chunk at a time, so that the manifest is never
// held: only a chunk of rows and, for every row planned so far, a hash of its
// puzzle's name, so that a name two rows would write is an error for the second
// whatever order workers finish in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Rows planned and handed to the workers at once, and the most their text may
// take: a chunk of the longest rows is a few megabytes.
constexpr size_t kChunkRows = 4096;
constexpr size_t kChunkBytes = 4u << 20;

struct Row {
    std::string where;  // MANIFEST:LINE
    MakeJob job;
    std::optional<Outcome> plan;  // a failure found while planning
};

// The puzzles the rows planned so far write, each with the line of its row: 12
// bytes a slot (a 64-bit hash of the name and the line), so that a million rows
// take some 24 MiB.  Two names of one hash would pass for one; with 64 bits, a
// million names make such a pair about once in thirty million runs.
class PlannedOutputs {
public:
    // 0 when out is new, and is now the row's at line; else the line of the row
    // that writes it.
    size_t take(const std::string& out, size_t line)
    {
        if ((count_ + 1) * 4 > hashes_.size() * 3) grow();
        const uint64_t hash = HashOf(out);
        for (size_t slot = hash & (hashes_.size() - 1);; slot = (slot + 1) & (hashes_.size() - 1)) {
            if (hashes_[slot] == hash) return lines_[slot];
            if (hashes_[slot] != 0) continue;
            hashes_[slot] = hash;
            lines_[slot] = line < UINT32_MAX ? static_cast<uint32_t>(line) : UINT32_MAX;
            ++count_;
            return 0;
        }
    }

private:
    static uint64_t HashOf(const std::string& name)
    {
        uint64_t h = std::hash<std::string>{}(name);
        // Mixed, as the slot is taken from its low bits; 0 marks a free slot.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h != 0 ? h : 1;
    }

    void grow()
    {
        std::vector<uint64_t> hashes(hashes_.empty() ? 1024 : hashes_.size() * 2, 0);
        std::vector<uint32_t> lines(hashes.size(), 0);
        for (size_t i = 0; i < hashes_.size(); ++i) {
            if (hashes_[i] == 0) continue;
            size_t slot = hashes_[i] & (hashes.size() - 1);
            while (hashes[slot] != 0) slot = (slot + 1) & (hashes.size() - 1);
            hashes[slot] = hashes_[i];
            lines[slot] = lines_[i];
        }
        hashes_.swap(hashes);
        lines_.swap(lines);
    }

    std::vector<uint64_t> hashes_;
    std::vector<uint32_t> lines_;
    size_t count_ = 0;
};

// The folder a manifest's relative paths are taken from.
std::string ManifestFolder(const std::string& path)
{
    if (path == "-") return ".";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct Plan {
    std::string name, folder, dir;
    bool force;
    const std::optional<ConvertSettings>& convert;
    FolderSync& folders;
    PlannedOutputs& planned;

    Row operator()(const ManifestRow& r) const
    {
        Row row;
        row.where = name + ":" + std::to_string(r.line);
        if (!r.problem.empty()) {
            row.plan = Failure("", r.problem);
            return row;
        }
        if (!r.output.empty() && !IsNameInside(r.output)) {
            row.plan = Failure("", "the output " + r.output +
                                       " is no name inside the output folder (no '/' in front, no"
                                       " empty, '.' or '..' part, nothing hidden)");
            return row;
        }
        const std::string wav = r.wav.front() == '/' || folder == "." ? r.wav : JoinPath(folder, r.wav);
        const std::string puzzle = r.output.empty() ? StemOf(r.wav) + ".pzl" : r.output;
        const std::string out = dir == "." ? puzzle : JoinPath(dir, puzzle);
        // A clip takes the sound through convert, with the batch's settings if any.
        std::optional<ConvertSettings> settings = convert;
        if (r.clip.any()) {
            settings = convert.value_or(ConvertSettings{});
            if (const std::string wrong = ClipInto(r.clip, *settings); !wrong.empty()) {
                row.plan = Failure("", wrong);
                return row;
            }
        }
        if (const size_t first = planned.take(out, r.line); first != 0) {
            row.plan =
                Failure("", "would write " + out + ", as the row of line " + std::to_string(first) + " does");
            return row;
        }
        row.job = MakeJob{r.title, r.quote, wav, out, force, true, settings, true};
        folders.note(out);
        return row;
    }
};

}  // namespace

int RunMakeFrom(const std::string& path, const std::string& dir, int jobs, bool force,
                const std::optional<ConvertSettings>& convert, CliBackend& cli)
{
    const std::string name = path == "-" ? "standard input" : path;
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportError(name, std::strerror(errno));
        return 1;
    }
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd != STDIN_FILENO) close(fd);
        }
    } closer{fd};
    ManifestReader reader([fd](char* into, size_t size) { return read(fd, into, size); });
    std::string problem;
    size_t line = 0;
    if (!reader.start(problem, line)) {
        ReportError(name + ":" + std::to_string(line), problem);
        return 1;
    }
    // A folder that is missing is made with the first puzzle, as extract makes its own.
    struct stat st;
    if (dir.empty() || (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
        ReportError(dir, dir.empty() ? std::strerror(ENOENT) : "is not a folder");
        size_t count = 0;
        for (ManifestRow row; reader.next(row);) ++count;
        ReportSummary("0 made, " + std::to_string(count) + " failed");
        return 1;
    }

    FolderSync folders;  // each synced once, after the batch
    PlannedOutputs planned;
    const Plan plan{name, ManifestFolder(path), dir, force, convert, folders, planned};
    Tally tally(0, "made");
    std::vector<Row> rows;
    size_t total = 0;
    int stoppedBy = 0;
    for (bool more = true; more && stoppedBy == 0;) {
        rows.clear();
        size_t bytes = 0;
        ManifestRow row;
        while (rows.size() < kChunkRows && bytes < kChunkBytes && (more = reader.next(row))) {
            bytes += row.title.size() + row.quote.size() + row.wav.size() + row.output.size();
            rows.push_back(plan(row));
        }
        if (rows.empty()) break;
        total += rows.size();
        tally.setTotal(total);
        stoppedBy = RunBatch(
            rows.size(), jobs > 0 ? jobs : ProcessorCount(),
            [&](size_t i) { return rows[i].plan ? *rows[i].plan : MakeOne(rows[i].job, cli); },
            [&](size_t i, const Outcome& o) {
                if (o.ok)
                    tally.succeeded(o.message);
                else
                    tally.failed(rows[i].where, o.path.empty() ? o.message : o.path + ": " + o.message);
            });
    }
    return tally.end([&] { return folders.finish(); }, true, stoppedBy);
}
