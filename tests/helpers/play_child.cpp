// A process of its own for sndPlaySound, for what must be seen from outside: what
// it writes to stderr, and how it behaves with another libsndfile put first on
// LD_LIBRARY_PATH.  Prints key=value lines on stdout.
//   play_child once    plays a short sound once, then stops
//   play_child stall   plays while the decoder never opens: times each call, counts
//                      the process's threads, frees the image and lets the decoder
//                      try to read it again
#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmsystem.h"

namespace {

using Clock = std::chrono::steady_clock;

void Put16(std::vector<unsigned char>& v, uint16_t x)
{
    v.push_back(static_cast<unsigned char>(x));
    v.push_back(static_cast<unsigned char>(x >> 8));
}

void Put32(std::vector<unsigned char>& v, uint32_t x)
{
    Put16(v, static_cast<uint16_t>(x));
    Put16(v, static_cast<uint16_t>(x >> 16));
}

// Half a second of a tone, 16-bit mono at 11025 Hz.
std::vector<unsigned char> Tone()
{
    const uint32_t frames = 11025 / 2;
    std::vector<unsigned char> w = {'R', 'I', 'F', 'F'};
    Put32(w, 36 + frames * 2);
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<unsigned char>(c));
    Put32(w, 16);
    Put16(w, 1);
    Put16(w, 1);
    Put32(w, 11025);
    Put32(w, 11025 * 2);
    Put16(w, 2);
    Put16(w, 16);
    for (char c : std::string("data")) w.push_back(static_cast<unsigned char>(c));
    Put32(w, frames * 2);
    for (uint32_t i = 0; i < frames; ++i) Put16(w, static_cast<uint16_t>(8000 * std::sin(i * 0.2)));
    return w;
}

struct Block {
    HGLOBAL handle;
    LPCSTR bytes;
};

Block Hold(const std::vector<unsigned char>& image)
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(image.size()));
    auto* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, image.data(), image.size());
    return {h, p};
}

void Free(const Block& b)
{
    GlobalUnlock(b.handle);
    GlobalFree(b.handle);
}

int Threads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

long Ms(Clock::time_point from)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
}

BOOL Play(const Block& b) { return sndPlaySound(b.bytes, SND_MEMORY | SND_ASYNC); }

int Stall()
{
    const Block image = Hold(Tone());
    const int before = Threads();
    auto t = Clock::now();
    std::printf("first=%d\n", Play(image));
    std::printf("first_ms=%ld\n", Ms(t));
    std::printf("threads_added=%d\n", Threads() - before);
    // While the first opener is stuck, further Plays give up at once and add no thread.
    t = Clock::now();
    int again = 0;
    for (int i = 0; i < 5; ++i) again += Play(image);
    std::printf("again=%d\n", again);
    std::printf("again_ms=%ld\n", Ms(t));
    std::printf("threads_added_after=%d\n", Threads() - before);
    t = Clock::now();
    sndPlaySound(nullptr, 0);
    std::printf("stop_ms=%ld\n", Ms(t));
    // The decoder stand-in reads every 20 ms: a read of the freed block would be
    // reported by AddressSanitizer and end the process.
    Free(image);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    void* lib = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_NOLOAD);
    const auto* entered = lib ? static_cast<const int*>(dlsym(lib, "stall_entered")) : nullptr;
    std::printf("entered=%d\n", entered ? __atomic_load_n(entered, __ATOMIC_SEQ_CST) : -1);
    std::fflush(stdout);
    std::_Exit(0);  // the stuck opener never returns; exit as a window would, without waiting
}

int Once()
{
    const Block image = Hold(Tone());
    std::printf("played=%d\n", Play(image));
    sndPlaySound(nullptr, 0);
    Free(image);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stall") return Stall();
    if (mode == "once") return Once();
    std::fprintf(stderr, "usage: %s once|stall\n", argv[0]);
    return 2;
}
