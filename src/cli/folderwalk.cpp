// The files of a folder, as a command takes them: by name, sorted, its subfolders
// too when recursive, linked folders never entered.
#include "cli/inputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "cli/report.h"

namespace {

// A folder's entries, their names one after another in one arena, each ended by
// a zero byte: some 40 bytes an entry, where a string each took over 50 and a
// heap block for a long name.
class Listing {
public:
    struct Entry {
        uint64_t key;  // the name's first 8 bytes, big-endian, zeros past its end
        size_t at;     // where the name starts in the arena
        uint16_t size;
        unsigned char type;  // as the folder tells it: DT_UNKNOWN where the file system does not say
    };

    void add(const char* name, unsigned char type)
    {
        const size_t size = std::strlen(name);
        uint64_t key = 0;
        for (size_t i = 0; i < 8; ++i) key = key << 8 | (i < size ? static_cast<unsigned char>(name[i]) : 0);
        entries_.push_back(Entry{key, names_.size(), static_cast<uint16_t>(size), type});
        names_.append(name, size + 1);
    }
    // In the order of the names' bytes, as std::string compares them.  Most names
    // differ in their first 8 bytes, and the keys tell those apart without the
    // arena; a name holds no zero byte, so equal keys mean that both names are
    // the same to their 8th byte.
    void sort()
    {
        std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
            if (a.key != b.key) return a.key < b.key;
            return a.size > 8 && b.size > 8 ? name(a).substr(8) < name(b).substr(8) : a.size < b.size;
        });
    }
    std::string_view name(const Entry& e) const { return {names_.data() + e.at, e.size}; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::string names_;
    std::vector<Entry> entries_;
};

}  // namespace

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
    // most entries.
    Listing listing;
    bool mayHoldFiles = false;  // whether any entry may be a file the command takes
    std::string name;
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
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        listing.add(e->d_name, e->d_type);
        if (!mayHoldFiles && e->d_type != DT_DIR)
            mayHoldFiles = e->d_type != DT_REG || wanted(name = e->d_name);
    }
    // The files found here are opened by name against the folder, where the list
    // keeps its descriptor.
    const int folder = mayHoldFiles ? keepFolder(dirfd(d)) : -1;
    closedir(d);
    listing.sort();
    // The folder of what is found here, relative to where the walk began.
    std::string here = dir.substr(rootLength);
    if (!here.empty() && here[0] == '/') here.erase(0, 1);  // no slash after the root but for "/"
    // One path for every entry, its folder's part written once.
    std::string path = JoinPath(dir, "");
    const size_t folderPart = path.size();
    for (const Listing::Entry& e : listing.entries()) {
        name = listing.name(e);
        const unsigned char type = e.type;
        if (type == DT_REG && !wanted(name)) continue;
        path.resize(folderPart);
        path += name;
        if (type == DT_DIR) {
            if (recursive) walk(path, rootLength, wanted, recursive, failed);
            continue;
        }
        if (type == DT_REG) {
            add(path, here, folder);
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
        if (S_ISREG(st.st_mode)) add(path, here, folder);
    }
}

void InputList::addFolder(const std::string& arg, int fd, NameFilter wanted, bool recursive, size_t& failed)
{
    expanded_ = true;
    // The walk's paths begin with the argument as given, less a last '/'.
    std::string root = arg;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    walk(root, root.size(), wanted, recursive, failed, fd);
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
    inner_->deferred_ = list_.deferred_;
    inner_->addFolder(input.path, fd, list_.wanted_, list_.recursive_, failed);
    inner_->flush();
    innerReader_ = std::make_unique<Reader>(*inner_);
    return static_cast<long>(inner_->size());
}
