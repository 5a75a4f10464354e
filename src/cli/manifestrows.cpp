// Keeping a manifest's rows as they are read: a record a row (its line, then
// each text's length and bytes), written a megabyte at a time.
#include "cli/manifestrows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/inputs.h"
#include "cli/report.h"
#include "platform/fileio.h"

namespace {

// A row's texts, in the order a spooled row holds them.
template <typename Manifest>
std::vector<decltype(&std::declval<Manifest&>().title)> Texts(Manifest& row)
{
    // The order here is the record's layout: add() writes the texts in it and at() reads them back
    // in it, so both must go through this list. The pointers lead into row and last only as long
    // as it does. A const row gives const pointers, which is what add() needs.
    return {&row.problem,    &row.title,       &row.quote,    &row.wav,         &row.output,
            &row.clip.start, &row.clip.length, &row.clip.end, &row.clip.fadeIn, &row.clip.fadeOut};
}

// Eight bytes in the machine's own order, which will do because the spool is read back only by
// this process or its forks.
void Put(std::string& into, uint64_t n) { into.append(reinterpret_cast<const char*>(&n), sizeof n); }

// Copied out with memcpy, since a number that follows a text of any length may lie unaligned; at
// moves on past it.
uint64_t Get(const std::string& record, size_t& at)
{
    uint64_t n = 0;
    std::memcpy(&n, record.data() + at, sizeof n);
    at += sizeof n;
    return n;
}

}  // namespace

RowSpool::~RowSpool()
{
    if (fd_ >= 0) close(fd_);
}

int RowSpool::open()
{
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is unset or relative is passed over for /tmp.
    for (const std::string& folder :
         {std::string(tmp && tmp[0] == '/' ? tmp : "/tmp"), std::string("/tmp")}) {
        // O_TMPFILE makes a file without a name, but not every file system has it, hence the named
        // file below.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) return 0;
    }
    std::string name = "/tmp/brindlox-rows-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return errno;
    // With its name gone, the file lasts until the last descriptor on it is closed.
    unlink(name.c_str());
    return 0;
}

int RowSpool::add(const ManifestRow& row)
{
    // Where the row will lie once written: the bytes in the file plus those still pending. A row
    // whose only text is the title "ab" takes 90 bytes: 8 for the line, 10 lengths of 8, and 2.
    offsets_.push_back(end_ + pending_.size());
    Put(pending_, row.line);
    for (const std::string* text : Texts(row)) {
        Put(pending_, text->size());
        pending_ += *text;
    }
    return pending_.size() < (1u << 20) ? 0 : flush();
}

int RowSpool::flush()
{
    if (!pending_.empty() && WriteAll(fd_, pending_.data(), static_cast<long>(pending_.size())) < 0)
        return errno;
    end_ += pending_.size();
    pending_.clear();
    pending_.shrink_to_fit();
    return 0;
}

// An i past the last row throws, from offsets_.at.
ManifestRow RowSpool::at(size_t i) const
{
    const uint64_t from = offsets_.at(i), to = i + 1 < offsets_.size() ? offsets_[i + 1] : end_;
    ManifestRow row;
    // Rows are asked for in order, or nearly (workers take turns): a window of the
    // spool read at once serves the rows after this one too.
    if (from < windowAt_ || to > windowAt_ + window_.size()) {
        window_.resize(std::max<uint64_t>(kWindow, to - from));
        // pread leaves the file offset alone, so forked workers sharing the descriptor do not
        // disturb each other.
        const ssize_t got = pread(fd_, window_.data(), window_.size(), static_cast<off_t>(from));
        window_.resize(got > 0 ? static_cast<size_t>(got) : 0);
        windowAt_ = from;
        // Near the spool's end a window comes back short, which matters only when this row is cut.
        // A failed read leaves the window empty, so the next call reads again.
        if (window_.size() < to - from) {
            row.problem = std::string("cannot be read back: ") + std::strerror(got < 0 ? errno : EIO);
            return row;
        }
    }
    const std::string record = window_.substr(from - windowAt_, to - from);
    size_t at = 0;
    row.line = Get(record, at);
    for (std::string* text : Texts(row)) {
        const size_t size = Get(record, at);
        *text = record.substr(at, size);
        at += size;
    }
    return row;
}

bool SpoolManifest(const std::string& path, RowSpool& spool)
{
    const std::string name = ManifestName(path);
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportError(name, std::strerror(errno));
        return false;
    }
    ManifestReader reader([fd](char* into, size_t size) { return read(fd, into, size); });
    std::string problem;
    size_t line = 0;
    if (!reader.start(problem, line)) {
        if (fd != STDIN_FILENO) close(fd);
        ReportError(name + ":" + std::to_string(line), problem);
        return false;
    }
    int err = spool.open();
    for (ManifestRow r; err == 0 && reader.next(r);) err = spool.add(r);
    // add() leaves up to a megabyte pending, and at() sees only what is in the file.
    if (err == 0) err = spool.flush();
    if (fd != STDIN_FILENO) close(fd);
    if (err != 0) {
        ReportError(name, std::string("its rows cannot be kept: ") + std::strerror(err));
        return false;
    }
    return true;
}

std::string ManifestName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string ManifestFolder(const std::string& path)
{
    if (path == "-") return ".";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "a/b.csv" gives "a", and "/b.csv" gives "/" rather than an empty name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RowWav(const std::string& folder, const std::string& wav)
{
    // An empty wav stays empty, so that it does not turn into the folder itself.
    return wav.empty() || wav.front() == '/' || folder == "." ? wav : JoinPath(folder, wav);
}
