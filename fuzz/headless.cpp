// The harnesses' shared set-up: the recording backend and the scratch file.
#include "headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace {

std::string scratchDir;
std::string scratchFile;

void RemoveScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
}

void Setup()
{
    // DeleteSoundBuffer stops playback on every load; no device is ever opened here.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Memory first: a file on tmpfs costs no disk traffic per run.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    std::string pattern = (base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
                          "/brindlox-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratchDir = pattern;
    scratchFile = scratchDir + "/input";
    std::atexit(RemoveScratch);
}

}  // namespace

FuzzBackend& Headless()
{
    static FuzzBackend* backend = [] {
        Setup();
        auto* b = new FuzzBackend;
        UseBackend(b);
        return b;
    }();
    return *backend;
}

const std::string& ScratchFile()
{
    Headless();
    return scratchFile;
}

void WriteScratch(const uint8_t* data, size_t size)
{
    const int fd = open(ScratchFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    close(fd);
}
