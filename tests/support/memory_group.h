// Memory control groups of a test's own, where the machine lets it make them.
#pragma once

#include <string>

// Where a memory control group of the test's own can be made, with what names:
// under the process's own group (cgroup v1) or beside it (v2, where a group that
// holds processes can have no children with controllers).
struct GroupPlace {
    std::string folder;  // empty: none can be made here
    bool v2 = false;
    std::string limitFile() const { return v2 ? "memory.max" : "memory.limit_in_bytes"; }
};

GroupPlace FindPlace();

// Writes text to a file (a control group's), as a shell's echo would; false on failure.
bool WriteTo(const std::string& path, const std::string& text);

// Removes a group's folder once its processes have ended, waiting for the kernel
// to let it go.
void RemoveGroup(const std::string& folder);

// A group with a memory limit, made at construction and removed at destruction
// (once the processes put in it have ended).
class MemoryGroup {
public:
    MemoryGroup(const GroupPlace& place, const std::string& name, unsigned long long limit);
    ~MemoryGroup();
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;
    bool made() const { return made_; }
    const std::string& folder() const { return folder_; }
    // Puts the calling process in the group; false on failure.
    bool join() const;
    // How many times the kernel's OOM killer acted in the group; -1 if unknown.
    long oomKills() const;

private:
    std::string folder_;
    bool made_ = false;
};
