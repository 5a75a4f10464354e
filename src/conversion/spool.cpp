// The float temporary of a conversion's later passes.
#include "conversion/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t BLOCK_FRAMES = 8192;

}  // namespace

Spool::~Spool()
{
    if (fd_ >= 0) close(fd_);
}

bool Spool::open()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    // A volume without unnamed files: a name, gone as soon as it is made.
    std::string name = dir + "/brindlox-sound-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(name.c_str());
    return fd_ >= 0;
}

bool Spool::write(const float* frames, size_t count)
{
    const char* data = reinterpret_cast<const char*>(frames);
    size_t size = count * channels_ * sizeof(float);
    while (size > 0) {
        const ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(written_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += n;
    }
    return true;
}

bool Spool::next(Block& block)
{
    const int64_t frame = static_cast<int64_t>(channels_ * sizeof(float));
    const int64_t want = std::min<int64_t>(written_ - read_, static_cast<int64_t>(BLOCK_FRAMES) * frame);
    block.resize(static_cast<size_t>(want) / sizeof(float));
    char* to = reinterpret_cast<char*>(block.data());
    for (int64_t got = 0; got < want;) {
        const ssize_t n = pread(fd_, to + got, static_cast<size_t>(want - got), static_cast<off_t>(read_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than what was written to it
            block.clear();
            return false;
        }
        got += n;
        read_ += n;
    }
    return true;
}
