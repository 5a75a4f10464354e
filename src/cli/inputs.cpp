// Gathering a command's files from its arguments, its folders and its list,
// into a spool of records: a 32-bit path length, a 32-bit folder length, then
// the two.
#include "cli/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/report.h"
#include "platform/fileio.h"

namespace {

constexpr size_t RECORD_HEAD = 8;
constexpr size_t FLUSH_AT = 1 << 16;
// A folder length no record has: an input not yet looked at.
constexpr uint32_t UNRESOLVED = UINT32_MAX;

bool HasExtension(const std::string& name, const char* ext)
{
    const size_t n = std::strlen(ext);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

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

void PutLength(std::string& to, size_t n)
{
    const uint32_t v = static_cast<uint32_t>(n);
    to.append(reinterpret_cast<const char*>(&v), sizeof v);
}

uint32_t GetLength(const char* from)
{
    uint32_t v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

}  // namespace

void AddInputOptions(CLI::App& command, InputOptions& inputs, const char* name, const char* what)
{
    command.add_flag("-r,--recursive", inputs.recursive, "take the files of subfolders too");
    CLI::Option* filesFrom = command
                                 .add_option("--files-from", inputs.filesFrom,
                                             "read more paths from LIST, one a line ('-': standard input)")
                                 ->type_name("LIST");
    command.add_flag("-0,--null", inputs.nulSeparated, "the paths of LIST end with NUL, not a line break")
        ->needs(filesFrom);
    command.add_option(name, inputs.args, what);
}

bool HasInputs(const InputOptions& inputs) { return !inputs.args.empty() || !inputs.filesFrom.empty(); }

bool IsPuzzleName(const std::string& name) { return HasExtension(name, ".pzl"); }

bool IsPuzzleOrWavName(const std::string& name)
{
    return HasExtension(name, ".pzl") || HasExtension(name, ".wav");
}

bool IsRecordingName(const std::string& name)
{
    // libsndfile's, then FFmpeg's: phones' voice memos, videos' soundtracks and
    // the rest of what old collections hold.
    static const char* const extensions[] = {
        ".wav",  ".wave", ".flac", ".ogg", ".oga",  ".opus", ".mp3", ".aif", ".aiff", ".aifc",
        ".caf",  ".w64",  ".rf64", ".au",  ".snd",  ".m4a",  ".m4b", ".mp4", ".m4v",  ".mov",
        ".3gp",  ".3g2",  ".mkv",  ".mka", ".webm", ".wma",  ".wmv", ".asf", ".amr",  ".awb",
        ".ac3",  ".eac3", ".aac",  ".mp2", ".avi",  ".flv",  ".ts",  ".mts", ".m2ts", ".mpg",
        ".mpeg", ".vob",  ".ogv",  ".wv",  ".ape",  ".mpc",  ".tta", ".dts", ".spx"};
    for (const char* e : extensions)
        if (HasExtension(name, e)) return true;
    return false;
}

bool IsInfoName(const std::string& name) { return IsPuzzleOrWavName(name) || IsRecordingName(name); }

InputList::InputList() : fd_(OpenSpool()) {}

InputList::~InputList()
{
    if (fd_ >= 0) close(fd_);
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

void InputList::add(const std::string& path, const std::string& dir)
{
    offsets_.push_back(end_);
    PutLength(pending_, path.size());
    PutLength(pending_, dir.size());
    pending_ += path;
    pending_ += dir;
    end_ += RECORD_HEAD + path.size() + dir.size();
    if (pending_.size() >= FLUSH_AT) flush();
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
    const size_t pathSize = GetLength(first);
    input.unresolved = GetLength(first + 4) == UNRESOLVED;
    const size_t dirSize = input.unresolved ? 0 : GetLength(first + 4);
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
    const char* head = buffer_.data() + (at - bufferAt_);
    const uint64_t pathSize = GetLength(head);
    const uint32_t dirField = GetLength(head + 4);
    input.unresolved = dirField == UNRESOLVED;
    const uint64_t dirSize = input.unresolved ? 0 : dirField;
    if (!have(RECORD_HEAD + pathSize + dirSize)) return false;
    const char* body = buffer_.data() + (at - bufferAt_) + RECORD_HEAD;
    input.path.assign(body, pathSize);
    input.dir.assign(body + pathSize, dirSize);
    ++index_;
    return true;
}

long InputList::Reader::enterFolder(const Input& input, int fd, const struct stat* st, size_t& failed)
{
    const int err = errno;
    struct stat own;
    // An open refused (a folder without read permission, say) is told by a stat,
    // so that a folder's error is reported as a folder's.
    if (fd < 0 && (stat(input.path.c_str(), &own) != 0 || !S_ISDIR(own.st_mode))) {
        errno = err;
        return -1;
    }
    if (fd >= 0 && (st == nullptr || !S_ISDIR(st->st_mode))) return -1;
    entered_ = true;
    inner_ = std::make_unique<InputList>();
    inner_->addFolder(input.path, fd, list_.wanted_, list_.recursive_, failed);
    inner_->flush();
    innerReader_ = std::make_unique<Reader>(*inner_);
    return static_cast<long>(inner_->size());
}

void InputList::walk(const std::string& dir, size_t rootLength, NameFilter wanted, bool recursive,
                     size_t& failed, int fd)
{
    DIR* d = fd >= 0 ? fdopendir(fd) : opendir(dir.c_str());
    if (d == nullptr) {
        ReportError(dir, std::strerror(errno));
        ++failed;
        if (fd >= 0) close(fd);
        return;
    }
    // Each name with its type as the folder tells it, which spares a stat for
    // most entries (DT_UNKNOWN where the file system does not say).
    std::vector<std::pair<std::string, unsigned char>> entries;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (e == nullptr) {
            if (errno != 0) {
                ReportError(dir, std::strerror(errno));
                ++failed;
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            entries.emplace_back(e->d_name, e->d_type);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end());
    // The folder of what is found here, relative to where the walk began.
    std::string here = dir.substr(rootLength);
    if (!here.empty() && here[0] == '/') here.erase(0, 1);  // no slash after the root but for "/"
    for (const auto& [name, type] : entries) {
        if (type == DT_REG && !wanted(name)) continue;
        const std::string path = JoinPath(dir, name);
        if (type == DT_DIR) {
            if (recursive) walk(path, rootLength, wanted, recursive, failed);
            continue;
        }
        if (type == DT_REG) {
            add(path, here);
            continue;
        }
        struct stat st;
        // Linked folders are not entered: a link back up would never end.
        if (lstat(path.c_str(), &st) != 0) {
            ReportError(path, std::strerror(errno));
            ++failed;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (recursive) walk(path, rootLength, wanted, recursive, failed);
            continue;
        }
        if (!wanted(name)) continue;
        if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
            ReportError(path, std::strerror(errno));
            ++failed;
            continue;
        }
        if (S_ISREG(st.st_mode)) add(path, here);
    }
}

void InputList::addArgument(const std::string& arg, NameFilter wanted, bool recursive, size_t& failed)
{
    if (deferred_ && wanted(arg)) {
        offsets_.push_back(end_);
        PutLength(pending_, arg.size());
        PutLength(pending_, UNRESOLVED);
        pending_ += arg;
        end_ += RECORD_HEAD + arg.size();
        if (pending_.size() >= FLUSH_AT) flush();
        return;
    }
    struct stat st;
    if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        addFolder(arg, -1, wanted, recursive, failed);
    else
        add(arg, "");  // what is wrong with it, if anything, is its own error
}

void InputList::addFolder(const std::string& arg, int fd, NameFilter wanted, bool recursive, size_t& failed)
{
    expanded_ = true;
    // The walk's paths begin with the argument as given, less a last '/'.
    std::string root = arg;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    walk(root, root.size(), wanted, recursive, failed, fd);
}

void InputList::readList(const InputOptions& options, NameFilter wanted, size_t& failed)
{
    expanded_ = true;
    const bool fromInput = options.filesFrom == "-";
    const std::string listName = fromInput ? "standard input" : options.filesFrom;
    const int fd = fromInput ? STDIN_FILENO : open(options.filesFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportError(listName, std::strerror(errno));
        ++failed;
        return;
    }
    const char separator = options.nulSeparated ? '\0' : '\n';
    const char* unit = options.nulSeparated ? "entry " : "line ";
    std::string entry;
    size_t number = 1;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ReportError(listName, std::strerror(errno));
            ++failed;
            break;
        }
        if (n == 0) {
            if (!entry.empty()) addArgument(entry, wanted, options.recursive, failed);
            break;
        }
        std::string problem;
        for (const char* at = chunk; at < chunk + n;) {
            const char* end =
                static_cast<const char*>(std::memchr(at, separator, static_cast<size_t>(chunk + n - at)));
            entry.append(at, end != nullptr ? end : chunk + n);
            if (entry.size() >= PATH_MAX) {
                problem = "longer than a path can be (" + std::to_string(PATH_MAX - 1) +
                          " bytes): " + std::strerror(ENAMETOOLONG);
                break;
            }
            if (end == nullptr) break;
            // A blank line is nothing; an empty NUL-ended entry is no path at all
            // (a NUL list never holds one), and /dev/zero would give them forever.
            if (entry.empty() && options.nulSeparated) {
                problem = "empty";
                break;
            }
            if (!entry.empty()) addArgument(entry, wanted, options.recursive, failed);
            entry.clear();
            ++number;
            at = end + 1;
        }
        if (!problem.empty()) {
            // A list whose entry no path could be is not a list of paths (NUL
            // ends without -0, or no list at all): nothing more of it is read.
            ReportError(listName, unit + std::to_string(number) + " is " + problem +
                                      "; the rest of the list is not read");
            ++failed;
            break;
        }
    }
    if (!fromInput) close(fd);
}

void InputList::gather(const InputOptions& options, NameFilter wanted, size_t& failed, bool deferred)
{
    deferred_ = deferred;
    wanted_ = wanted;
    recursive_ = options.recursive;
    for (const std::string& arg : options.args) addArgument(arg, wanted, options.recursive, failed);
    if (!options.filesFrom.empty()) readList(options, wanted, failed);
    flush();
}

std::string StemOf(const std::string& path)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string WhyUnreadable(const std::string& path)
{
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool ReadFileOrInput(const std::string& path, std::string& text, size_t limit)
{
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One byte past the limit tells a file that holds more.  The text grows as
    // it comes: the limit is a bound, not what a small file costs.
    const size_t start = text.size();
    size_t got = 0;
    int err = 0;
    char chunk[1 << 16];
    while (got < limit + 1) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit + 1 - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    text.resize(start + got);
    if (fd != STDIN_FILENO) close(fd);
    if (err == 0 && got > limit) err = EFBIG;
    errno = err;
    return err == 0;
}
