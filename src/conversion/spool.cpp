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
    // A relative TMPDIR is passed over for /tmp, so the place does not depend on the working
    // directory.
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    // A volume without unnamed files: a name, gone as soon as it is made.
    std::string name = dir + "/brindlox-sound-XXXXXX";
    // mkostemp writes the chosen name over the X's in the string, and unlink needs that result.
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(name.c_str());
    return fd_ >= 0;
}

// Loops because pwrite may take fewer bytes than asked. The offset is given explicitly, so
// appending at written_ and reading at read_ do not disturb each other.
bool Spool::put(const void* bytes, size_t size)
{
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(written_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, and callers report errno.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += n;
    }
    return true;
}

ssize_t Spool::get(void* to, size_t size)
{
    // Bounded by what was written, so the end gives 0, while a file that runs out earlier is an
    // error.
    const size_t want = static_cast<size_t>(std::min<int64_t>(written_ - read_, static_cast<int64_t>(size)));
    for (size_t got = 0; got < want;) {
        const ssize_t n = pread(fd_, static_cast<char*>(to) + got, want - got, static_cast<off_t>(read_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than what was written to it
            return -1;
        }
        got += static_cast<size_t>(n);
        read_ += n;
    }
    return static_cast<ssize_t>(want);
}

bool Spool::next(Block& block)
{
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(written_ - read_, static_cast<int64_t>(BLOCK_FRAMES * channels_ * sizeof(float))));
    // For stereo a full block is 65536 bytes, or 16384 floats. At the end want is 0: get() returns
    // 0, and the caller sees true with an empty block.
    block.resize(want / sizeof(float));
    if (get(block.data(), want) >= 0) return true;
    block.clear();
    return false;
}
