// make --from: one make a row of a manifest, through the batch runner.  The
// manifest is read as it comes, and its rows go to a file of their own, read
// back one at a time by place: what is held is an offset a row.  The puzzles'
// names (a row's output, or the --name template filled in) are planned first, in
// the manifest's order, so that a name two rows would write is an error for the
// second whatever order workers finish in.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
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
#include "platform/fileio.h"

namespace {

struct Row {
    std::string where;  // MANIFEST:LINE
    size_t line = 0;
    MakeJob job;
    std::optional<Outcome> problem;  // what is wrong with the row itself
};

// A row's texts, in the order a spooled row holds them.
template <typename Manifest>
std::vector<decltype(&std::declval<Manifest&>().title)> Texts(Manifest& row)
{
    return {&row.problem,    &row.title,       &row.quote,    &row.wav,         &row.output,
            &row.clip.start, &row.clip.length, &row.clip.end, &row.clip.fadeIn, &row.clip.fadeOut};
}

// The rows as read, in an unnamed file of their own (in $TMPDIR, else /tmp), each
// read back by its place; forked workers read them by the same descriptor.
class RowSpool {
public:
    RowSpool() = default;
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;
    ~RowSpool()
    {
        if (fd_ >= 0) close(fd_);
    }
    // 0, or an errno value.
    int open()
    {
        const char* tmp = std::getenv("TMPDIR");
        for (const std::string& folder :
             {std::string(tmp && tmp[0] == '/' ? tmp : "/tmp"), std::string("/tmp")}) {
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd_ >= 0) return 0;
        }
        std::string name = "/tmp/brindlox-rows-XXXXXX";
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) return errno;
        unlink(name.c_str());
        return 0;
    }
    // 0, or an errno value.
    int add(const ManifestRow& row)
    {
        offsets_.push_back(end_ + pending_.size());
        Put(row.line);
        for (const std::string* text : Texts(row)) {
            Put(text->size());
            pending_ += *text;
        }
        return pending_.size() < (1u << 20) ? 0 : flush();
    }
    int flush()
    {
        if (!pending_.empty() && WriteAll(fd_, pending_.data(), static_cast<long>(pending_.size())) < 0)
            return errno;
        end_ += pending_.size();
        pending_.clear();
        pending_.shrink_to_fit();
        return 0;
    }
    size_t size() const { return offsets_.size(); }
    // Row i, once flushed.
    ManifestRow at(size_t i) const
    {
        const uint64_t from = offsets_.at(i), to = i + 1 < offsets_.size() ? offsets_[i + 1] : end_;
        std::string record(to - from, '\0');
        ManifestRow row;
        if (pread(fd_, record.data(), record.size(), static_cast<off_t>(from)) !=
            static_cast<ssize_t>(record.size())) {
            row.problem = std::string("cannot be read back: ") + std::strerror(errno != 0 ? errno : EIO);
            return row;
        }
        size_t at = 0;
        row.line = Get(record, at);
        for (std::string* text : Texts(row)) {
            const size_t size = Get(record, at);
            *text = record.substr(at, size);
            at += size;
        }
        return row;
    }

private:
    void Put(uint64_t n) { pending_.append(reinterpret_cast<const char*>(&n), sizeof n); }
    static uint64_t Get(const std::string& record, size_t& at)
    {
        uint64_t n = 0;
        std::memcpy(&n, record.data() + at, sizeof n);
        at += sizeof n;
        return n;
    }

    int fd_ = -1;
    std::vector<uint64_t> offsets_;
    uint64_t end_ = 0;
    std::string pending_;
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
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportError(name, std::strerror(errno));
        return 1;
    }
    ManifestReader reader([fd](char* into, size_t size) { return read(fd, into, size); });
    std::string problem;
    size_t line = 0;
    const bool usable = reader.start(problem, line);
    if (!usable) {
        if (fd != STDIN_FILENO) close(fd);
        ReportError(name + ":" + std::to_string(line), problem);
        return 1;
    }
    RowSpool spool;
    int err = spool.open();
    for (ManifestRow r; err == 0 && reader.next(r);) err = spool.add(r);
    if (err == 0) err = spool.flush();
    if (fd != STDIN_FILENO) close(fd);
    if (err != 0) {
        ReportError(name, std::string("its rows cannot be kept: ") + std::strerror(err));
        return 1;
    }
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
        const std::string wav = r.wav.front() == '/' || folder == "." ? r.wav : JoinPath(folder, r.wav);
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
                          .makeFolders = true};
        return row;
    };

    // A folder that is missing is made with the first puzzle, as extract makes its own.
    return RunBatchCommand({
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
}
