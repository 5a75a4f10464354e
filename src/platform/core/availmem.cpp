// The memory the process can still be given, read from /proc and its control groups.
#include "platform/core/availmem.h"
#include "platform/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

// The whole of a small kernel file; false if it cannot be read.
bool ReadWhole(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    const bool read = ReadToEnd(fd, text);
    close(fd);
    return read;
}

// The number after "key" at the start of a line of text ("key value" or
// "key: value kB"), or kUnknown.
uint64_t Field(std::string_view text, std::string_view key)
{
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == ':')) {
            const std::string rest(line.substr(key.size() + 1));
            char* after = nullptr;
            const unsigned long long value = std::strtoull(rest.c_str(), &after, 10);
            if (after == rest.c_str()) return kUnknown;
            return std::string_view(after).find("kB") != std::string_view::npos ? value * 1024 : value;
        }
        at = end + 1;
    }
    return kUnknown;
}

// One number in a file of its own ("max" or unreadable: kUnknown).
uint64_t Number(const std::string& path)
{
    std::string text;
    if (!ReadWhole(path, text)) return kUnknown;
    char* after = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &after, 10);
    return after == text.c_str() ? kUnknown : value;
}

// A path as mountinfo writes it, with \ooo escapes for spaces and the like.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Hierarchy {
    bool v2;
    std::string group;  // the process's group in it, from /proc/self/cgroup
};

// The folder of the process's group in a mounted hierarchy, or "".
std::string GroupFolder(const std::string& mountinfo, const Hierarchy& h, std::string& mountPoint)
{
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
        std::string id, parent, device, root, point, type, source, options;
        before >> id >> parent >> device >> root >> point;
        after >> type >> source >> options;
        const bool memory = ("," + options + ",").find(",memory,") != std::string::npos;
        if (h.v2 ? type != "cgroup2" : type != "cgroup" || !memory) continue;
        root = Unescape(root);
        mountPoint = Unescape(point);
        std::string inside = h.group;
        if (root != "/") {
            if (inside.compare(0, root.size(), root) != 0) continue;
            inside = inside.substr(root.size());
        }
        if (inside == "/") inside.clear();
        return mountPoint + inside;
    }
    return {};
}

// What the limits of a group and of the groups above it leave, up to the mount point.
uint64_t GroupHeadroom(std::string folder, const std::string& mountPoint, bool v2)
{
    uint64_t least = kUnknown;
    while (folder.size() >= mountPoint.size()) {
        const uint64_t limit = Number(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
        // v1 writes "no limit" as the largest page-aligned positive number.
        if (limit != kUnknown && limit < (uint64_t{1} << 62)) {
            const uint64_t used = Number(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
            std::string stat;
            uint64_t files = 0;
            if (ReadWhole(folder + "/memory.stat", stat)) {
                static const char* const v2Keys[] = {"active_file", "inactive_file"};
                static const char* const v1Keys[] = {"total_active_file", "total_inactive_file"};
                for (const char* key : v2 ? v2Keys : v1Keys) {
                    const uint64_t bytes = Field(stat, key);
                    if (bytes != kUnknown) files += bytes;
                }
            }
            if (used != kUnknown) {
                const uint64_t taken = used > files ? used - files : 0;
                least = std::min(least, limit > taken ? limit - taken : 0);
            }
        }
        const size_t slash = folder.rfind('/');
        if (folder.size() == mountPoint.size() || slash == std::string::npos || slash < mountPoint.size())
            break;
        folder.resize(slash);
    }
    return least;
}

struct Group {
    std::string folder, mountPoint;
    bool v2;
};

// The folders of the process's memory groups, from /proc/self/cgroup's text.  The
// mount table is read again only when the process has moved to other groups.
std::vector<Group> GroupsOf(const std::string& cgroup)
{
    static std::mutex lock;
    static std::string known;
    static std::vector<Group> groups;
    std::lock_guard<std::mutex> guard(lock);
    if (cgroup == known && !known.empty()) return groups;
    std::string mountinfo;
    if (!ReadWhole("/proc/self/mountinfo", mountinfo)) return {};
    std::vector<Group> found;
    std::istringstream lines(cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path; v2 is "0::path"
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        Hierarchy h{controllers.empty(), line.substr(second + 1)};
        if (!h.v2 && ("," + controllers + ",").find(",memory,") == std::string::npos) continue;
        std::string mountPoint;
        const std::string folder = GroupFolder(mountinfo, h, mountPoint);
        if (!folder.empty()) found.push_back({folder, mountPoint, h.v2});
    }
    known = cgroup;
    groups = found;
    return found;
}

}  // namespace

uint64_t AvailableMemory()
{
    std::string text;
    uint64_t least = ReadWhole("/proc/meminfo", text) ? Field(text, "MemAvailable") : kUnknown;
    if (!ReadWhole("/proc/self/cgroup", text)) return least;
    for (const Group& group : GroupsOf(text))
        least = std::min(least, GroupHeadroom(group.folder, group.mountPoint, group.v2));
    return least;
}
