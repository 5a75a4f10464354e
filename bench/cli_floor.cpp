// The floors the companion's figures are measured against: the plainest way this
// machine has of doing the same work on the same files.
//
//   cli_floor head FILE...                opens each file, reads its first 4 KiB, closes it
//   cli_floor headat DIR                  the same for each entry of DIR, opened by name
//                                         against the folder's descriptor
//   cli_floor extract BLOCK DIR FILE...   reads each file whole, XORs it, and saves it
//                                         into DIR as a safe save does: a temporary
//                                         file beside the target, fsync, rename; every
//                                         read and write of at most BLOCK bytes
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Head(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[4096];
    const bool ok = read(fd, block, sizeof block) >= 0;
    close(fd);
    return ok;
}

bool HeadAt(const char* dir)
{
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    bool ok = true;
    char block[4096];
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && read(fd, block, sizeof block) >= 0 && ok;
        if (fd >= 0) close(fd);
    }
    closedir(d);
    return ok;
}

bool Extract(size_t block, const std::string& dir, const char* path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t want = bytes.size() - got < block ? bytes.size() - got : block;
        const ssize_t n = read(in, bytes.data() + got, want);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(in);
    for (unsigned char& b : bytes) b ^= 0xB3;
    std::string name = path;
    name = name.substr(name.rfind('/') + 1);
    const std::string target = dir + "/" + name.substr(0, name.rfind('.')) + ".wav";
    std::string temp = dir + "/." + name + ".XXXXXX";
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < got;) {
        const size_t want = got - done < block ? got - done : block;
        const ssize_t n = write(out, bytes.data() + done, want);
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    return ok && rename(temp.c_str(), target.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "head") == 0) {
        for (int i = 2; i < argc; ++i)
            if (!Head(argv[i])) return 1;
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "headat") == 0) return HeadAt(argv[2]) ? 0 : 1;
    if (argc >= 4 && std::strcmp(argv[1], "extract") == 0) {
        const size_t block = std::strtoul(argv[2], nullptr, 10);
        if (block == 0) return 2;
        for (int i = 4; i < argc; ++i)
            if (!Extract(block, argv[3], argv[i])) return 1;
        return 0;
    }
    std::fprintf(stderr, "usage: cli_floor head FILE... | headat DIR | extract BLOCK DIR FILE...\n");
    return 2;
}
