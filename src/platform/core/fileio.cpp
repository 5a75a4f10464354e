// File handles for the loaders, and the read and write loops of both.
#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int OpenForReading(const char* path, int64_t* size)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    // Of the status flags F_SETFL changes, the open set only O_NONBLOCK.
    fcntl(fd, F_SETFL, 0);
    if (size) *size = static_cast<int64_t>(st.st_size);
    return fd;
}

int64_t MeasureFile(const char* path)
{
    int64_t size = -1;
    const int fd = OpenForReading(path, &size);
    if (fd < 0) return -1;
    close(fd);
    return size;
}

long WriteAll(int fd, const void* data, long count)
{
    const char* p = static_cast<const char*>(data);
    long done = 0;
    while (done < count) {
        const ssize_t n = write(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += n;
    }
    return count;
}

long ReadSome(int fd, void* data, long count)
{
    // A read of nothing reads nothing: the readers end each transfer with one.
    if (count == 0) return 0;
    for (;;) {
        const ssize_t n = read(fd, data, static_cast<size_t>(count));
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

bool ReadToEnd(int fd, std::string& text)
{
    char chunk[65536];
    for (;;) {
        const long n = ReadSome(fd, chunk, sizeof chunk);
        if (n <= 0) return n == 0;
        text.append(chunk, static_cast<size_t>(n));
    }
}
