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
//   cli_floor make WAV DIR FIRST COUNT    for rows FIRST to FIRST + COUNT - 1: reads WAV,
//                                         writes the magic, the row's title and quote
//                                         and the XORed sound to a temporary file in
//                                         DIR, fsync, rename to pNNNNNNN.pzl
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

bool Make(const char* wav, const std::string& dir, long row)
{
    const int in = open(wav, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return false;
    const std::string title = "Row " + std::to_string(row), quote = "A QUOTE OF ITS OWN";
    std::vector<unsigned char> bytes(4 + title.size() + 1 + quote.size() + 1 +
                                     static_cast<size_t>(st.st_size));
    std::memcpy(bytes.data(), "ZORV", 4);
    std::memcpy(bytes.data() + 4, title.c_str(), title.size() + 1);
    std::memcpy(bytes.data() + 5 + title.size(), quote.c_str(), quote.size() + 1);
    const size_t head = 6 + title.size() + quote.size();
    const ssize_t got = read(in, bytes.data() + head, bytes.size() - head);
    close(in);
    if (got < 0) return false;
    bytes.resize(head + static_cast<size_t>(got));
    for (unsigned char& b : bytes) b ^= 0xB3;
    char name[32];
    std::snprintf(name, sizeof name, "/p%07ld.pzl", row);
    std::string temp = dir + "/.make.XXXXXX";
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) return false;
    bool ok = write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    return ok && rename(temp.c_str(), (dir + name).c_str()) == 0;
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
    if (argc == 6 && std::strcmp(argv[1], "make") == 0) {
        const long first = std::strtol(argv[4], nullptr, 10), count = std::strtol(argv[5], nullptr, 10);
        for (long row = first; row < first + count; ++row)
            if (!Make(argv[2], argv[3], row)) return 1;
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: cli_floor head FILE... | headat DIR | extract BLOCK DIR FILE... | make WAV DIR FIRST "
        "COUNT\n");
    return 2;
}
