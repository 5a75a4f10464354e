// The spool of a command's inputs: records of a 32-bit path length, a 32-bit
// folder length (UNRESOLVED for an input not yet looked at), the descriptor of
// the folder the file was found in or -1, then the path and the folder.  Kept in
// an unnamed file, read back by place or in order.
#include "cli/inputs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/report.h"

namespace {

constexpr size_t RECORD_HEAD = 12;
constexpr size_t FLUSH_AT = 1 << 16;
// A folder length no record has: an input not yet looked at.
constexpr uint32_t UNRESOLVED = UINT32_MAX;

// An unnamed file for the spool, where the system's temporary files go.
int OpenSpool()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = JoinPath(dir, "brindlox-inputs-XXXXXX");
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

bool WriteAllAt(int fd, const char* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

void PutField(std::string& to, uint32_t v) { to.append(reinterpret_cast<const char*>(&v), sizeof v); }

uint32_t GetField(const char* from)
{
    uint32_t v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// The record's head at head, into input; the sizes of its path and its folder.
void ReadHead(const char* head, Input& input, size_t& pathSize, size_t& dirSize)
{
    pathSize = GetField(head);
    const uint32_t dirField = GetField(head + 4);
    input.unresolved = dirField == UNRESOLVED;
    dirSize = input.unresolved ? 0 : dirField;
    input.folder = static_cast<int>(GetField(head + 8));
}

// How many folders' descriptors a list keeps: a quarter of those the process may
// open, so that the commands' own opens never run short.
size_t KeptFoldersMost()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
    return static_cast<size_t>(limit.rlim_cur / 4);
}

}  // namespace

InputList::InputList() : fd_(OpenSpool()) {}

InputList::~InputList()
{
    if (fd_ >= 0) close(fd_);
    for (const int folder : folders_) close(folder);
}

int InputList::keepFolder(int fd)
{
    static const size_t most = KeptFoldersMost();
    if (!deferred_ || folders_.size() >= most) return -1;
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) folders_.push_back(kept);
    return kept;
}

void InputList::flush() const
{
    if (pending_.empty()) return;
    const uint64_t written = end_ - pending_.size();
    if (fd_ >= 0) {
        if (WriteAllAt(fd_, pending_.data(), pending_.size(), written)) {
            pending_.clear();
            return;
        }
        // A spool that cannot be written (a full /tmp) goes on in memory, with
        // what it holds so far read back whole: the offsets already given out
        // point into it.
        memory_.resize(written);
        size_t got = 0;
        while (got < written) {
            const ssize_t n = pread(fd_, memory_.data() + got, written - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ReportError("the list of inputs", n < 0 ? std::strerror(errno) : "cut short");
                std::exit(1);
            }
            got += static_cast<size_t>(n);
        }
        close(fd_);
        fd_ = -1;
    }
    memory_ += pending_;
    pending_.clear();
}

void InputList::addRecord(const std::string& path, const std::string* dir, int folder)
{
    offsets_.push_back(end_);
    PutField(pending_, static_cast<uint32_t>(path.size()));
    PutField(pending_, dir != nullptr ? static_cast<uint32_t>(dir->size()) : UNRESOLVED);
    PutField(pending_, static_cast<uint32_t>(folder));
    pending_ += path;
    if (dir != nullptr) pending_ += *dir;
    end_ += RECORD_HEAD + path.size() + (dir != nullptr ? dir->size() : 0);
    if (pending_.size() >= FLUSH_AT) flush();
}

void InputList::add(const std::string& path, const std::string& dir, int folder)
{
    addRecord(path, &dir, folder);
}

size_t InputList::readAt(uint64_t offset, char* to, size_t count) const
{
    flush();
    if (fd_ < 0) {
        if (offset >= memory_.size()) return 0;
        const size_t n = std::min<size_t>(count, memory_.size() - offset);
        std::memcpy(to, memory_.data() + offset, n);
        return n;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd_, to + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

Input InputList::at(size_t i) const
{
    // One read for a record of ordinary length, a second for a longer one.
    char first[RECORD_HEAD + 2 * PATH_MAX];
    const size_t got = readAt(offsets_[i], first, sizeof first);
    Input input;
    if (got < RECORD_HEAD) return input;
    size_t pathSize, dirSize;
    ReadHead(first, input, pathSize, dirSize);
    std::string record(pathSize + dirSize, '\0');
    const size_t inFirst = std::min(record.size(), got - RECORD_HEAD);
    std::memcpy(record.data(), first + RECORD_HEAD, inFirst);
    if (inFirst < record.size())
        readAt(offsets_[i] + RECORD_HEAD + inFirst, record.data() + inFirst, record.size() - inFirst);
    input.path = record.substr(0, pathSize);
    input.dir = record.substr(pathSize);
    return input;
}

InputList::Reader::~Reader() = default;

bool InputList::Reader::next(Input& input)
{
    if (innerReader_) {
        if (innerReader_->next(input)) return true;
        innerReader_.reset();
        inner_.reset();
    }
    if (index_ >= list_.size()) return false;
    const uint64_t at = list_.offsets_[index_];
    const auto have = [&](uint64_t n) {
        if (at >= bufferAt_ && at + n <= bufferAt_ + buffer_.size()) return true;
        buffer_.resize(std::max<uint64_t>(n, FLUSH_AT));
        buffer_.resize(list_.readAt(at, buffer_.data(), buffer_.size()));
        bufferAt_ = at;
        return n <= buffer_.size();
    };
    if (!have(RECORD_HEAD)) return false;
    size_t pathSize, dirSize;
    ReadHead(buffer_.data() + (at - bufferAt_), input, pathSize, dirSize);
    if (!have(RECORD_HEAD + pathSize + dirSize)) return false;
    const char* body = buffer_.data() + (at - bufferAt_) + RECORD_HEAD;
    input.path.assign(body, pathSize);
    input.dir.assign(body + pathSize, dirSize);
    ++index_;
    return true;
}
