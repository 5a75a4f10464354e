// The floors the companion's figures are measured against: the plainest way this
// machine has of doing the same work on the same files.
//
//   cli_floor head FILE...          opens each file, reads its first 4 KiB, closes it
//   cli_floor extract DIR FILE...   reads each file whole, XORs it, and saves it into
//                                   DIR as a safe save does: a temporary file
//                                   beside the target, fsync, rename
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

bool Extract(const std::string& dir, const char* path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(in, bytes.data() + got, bytes.size() - got);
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
    bool ok = write(out, bytes.data(), got) == static_cast<ssize_t>(got) && fsync(out) == 0;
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
    if (argc >= 3 && std::strcmp(argv[1], "extract") == 0) {
        for (int i = 3; i < argc; ++i)
            if (!Extract(argv[2], argv[i])) return 1;
        return 0;
    }
    std::fprintf(stderr, "usage: cli_floor head FILE... | extract DIR FILE...\n");
    return 2;
}
