/*
 * Finds the folder where this process may make memory control groups, then makes, fills and
 * removes a group there with plain file operations. The folder comes from joining two kernel
 * lists: the process's group path in /proc/self/cgroup and the mount point of that hierarchy in
 * /proc/self/mountinfo. An empty folder carries "none can be made" from FindPlace into
 * MemoryGroup, which then does nothing.
 */
#include "support/memory_group.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fields count from 0 and are split at single spaces: in "36 35 0:30 / /sys/fs/cgroup rw" field 3
// is "/" and field 4 the mount point.
std::string LineField(const std::string& line, int n)
{
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) at = line.find(' ', at) + 1;
    return line.substr(at, line.find(' ', at) - at);
}

// The folder of the process's group in the memory hierarchy, "" if it has none.
std::string OwnGroup(bool v2)
{
    std::ifstream cgroup("/proc/self/cgroup");
    std::string group;
    for (std::string line; std::getline(cgroup, line);) {
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        const std::string controllers = line.substr(a + 1, b - a - 1);
        // The v2 line has no controllers, as in "0::/a/b". The added commas make "memory" match
        // only as a whole name in a v1 list.
        if (v2 ? controllers.empty() : ("," + controllers + ",").find(",memory,") != std::string::npos)
            group = line.substr(b + 1);
    }
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // The number of fields before " - " varies, so the type is looked for after it.
        const std::string after = line.substr(line.find(" - ") + 3);
        const std::string type = after.substr(0, after.find(' '));
        if (v2 ? type == "cgroup2" : type == "cgroup" && after.find("memory") != std::string::npos) {
            if (LineField(line, 3) != "/") continue;  // a group mounted as the root: paths would not match
            return group.empty() ? "" : LineField(line, 4) + (group == "/" ? "" : group);
        }
    }
    return "";
}

}  // namespace

// Needs root, and tries v2 first. For a v2 group at /sys/fs/cgroup/a/b the place is its parent,
// /sys/fs/cgroup/a.
GroupPlace FindPlace()
{
    if (geteuid() != 0) return {};
    const std::string v2 = OwnGroup(true);
    if (!v2.empty() && fs::exists(v2 + "/memory.max")) return {fs::path(v2).parent_path().string(), true};
    const std::string v1 = OwnGroup(false);
    if (!v1.empty() && fs::exists(v1 + "/memory.limit_in_bytes")) return {v1, false};
    return {};
}

bool WriteTo(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // The kernel's refusal shows only when the text is really written, so the flush must come
    // before the stream is tested.
    out.flush();
    return static_cast<bool>(out);
}

MemoryGroup::MemoryGroup(const GroupPlace& place, const std::string& name, unsigned long long limit)
{
    if (place.folder.empty()) return;
    folder_ = place.folder + "/" + name;
    // If only the limit cannot be written, made_ stays false, yet the destructor still removes the
    // folder.
    made_ = mkdir(folder_.c_str(), 0755) == 0 &&
            WriteTo(folder_ + "/" + place.limitFile(), std::to_string(limit));
}

// Waits at most 200 times 10 ms, two seconds in all; an error other than EBUSY ends it at once.
void RemoveGroup(const std::string& folder)
{
    // A group is busy a moment after its last process has ended.
    for (int tries = 0; rmdir(folder.c_str()) != 0 && errno == EBUSY && tries < 200; ++tries) usleep(10000);
}

MemoryGroup::~MemoryGroup()
{
    if (!folder_.empty()) RemoveGroup(folder_);
}

// Writing 0 to cgroup.procs stands for the writing process itself.
bool MemoryGroup::join() const { return made_ && WriteTo(folder_ + "/cgroup.procs", "0"); }

long MemoryGroup::oomKills() const
{
    // v1: memory.oom_control; v2: memory.events.  Both say "oom_kill N".
    for (const char* file : {"/memory.oom_control", "/memory.events"}) {
        std::ifstream in(folder_ + file);
        for (std::string key; in >> key;) {
            long value;
            if (!(in >> value)) break;
            if (key == "oom_kill") return value;
        }
    }
    return -1;
}
