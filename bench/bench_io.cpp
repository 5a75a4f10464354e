// Loading, saving, holding and playing sounds, each timed beside the plainest way
// this machine has of doing the same work, so every figure can be read as a ratio.
//
//   bench_io --data DIR [benchmark flags]   the file benchmarks (Google Benchmark)
//   bench_io --rss DIR SIZE                 peak memory of each stage, one line of JSON
//   bench_io --play DIR SIZE RUNS           Play to the first samples, one line of JSON
//   bench_io --play-floor RUNS              the same for SDL on its own
//   bench_io --largest DIR RUNS             a 4 GiB - 1 WAV file's load, one line of JSON
//
// DIR holds the generated sounds (bench_io --make DIR SIZE... makes them).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/backend.h"
#include "platform/desktop/qtbackend.h"
#include "platform/mmsystem.h"
#include "puzzle/puzzle.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "state/state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t MiB = 1024 * 1024;
constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;

// ---------------------------------------------------------------- data

std::string SizeName(size_t n) { return std::to_string(n / MiB) + "MiB"; }

std::string WavPath(const std::string& dir, size_t n) { return dir + "/sound_" + SizeName(n) + ".wav"; }
std::string PuzzlePath(const std::string& dir, size_t n, int title, int quote)
{
    return dir + "/puzzle_" + SizeName(n) + "_t" + std::to_string(title) + "_q" + std::to_string(quote) +
           ".pzl";
}

void Put16(std::vector<char>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::vector<char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The first two frames of every generated sound; no later frame repeats them, so
// a recording shows where the sound began even behind another sound.
const char kOpening[8] = {0x7E, 0x7E, 0x7E, 0x7E, 0x7D, 0x7D, 0x7D, 0x7D};

// A 44100 Hz 16-bit stereo WAV file of exactly n bytes, opening with kOpening.
// No sample is zero, so the sound stands out from silence.
void MakeWavFile(const std::string& path, size_t n)
{
    uint32_t dataBytes = static_cast<uint32_t>(n - 44);
    std::vector<char> head(44);
    std::memcpy(&head[0], "RIFF", 4);
    Put32(head, 4, static_cast<uint32_t>(n - 8));
    std::memcpy(&head[8], "WAVEfmt ", 8);
    Put32(head, 16, 16);
    Put16(head, 20, 1);
    Put16(head, 22, kChannels);
    Put32(head, 24, kRate);
    Put32(head, 28, kRate * kChannels * 2);
    Put16(head, 32, kChannels * 2);
    Put16(head, 34, 16);
    std::memcpy(&head[36], "data", 4);
    Put32(head, 40, static_cast<uint32_t>(n - 44));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(head.data(), 44);
    out.write(kOpening, sizeof kOpening);
    dataBytes -= sizeof kOpening;
    std::vector<char> chunk(MiB);
    uint32_t frame = 0;
    for (size_t left = dataBytes; left > 0;) {
        const size_t piece = std::min(left, chunk.size());
        for (size_t i = 0; i + 4 <= piece; i += 4, ++frame) {
            const int16_t l = static_cast<int16_t>(0x0101 + (frame * 37) % 12000);
            const int16_t r = static_cast<int16_t>(-0x0101 - (frame * 53) % 12000);
            std::memcpy(&chunk[i], &l, 2);
            std::memcpy(&chunk[i + 2], &r, 2);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(piece));
        left -= piece;
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string Text(char first, int span, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += (i % 7 == 6) ? ' ' : static_cast<char>(first + i % span);
    return s;
}

int64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void UseFile(const std::string& path) { std::snprintf(szFileName, sizeof szFileName, "%s", path.c_str()); }

// Reads a file once so that every timed load starts from a warm page cache.
void Warm(const std::string& path)
{
    std::vector<char> buf(MiB);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    close(fd);
}

// ---------------------------------------------------------------- the program's window

// Message boxes would wait for a click: they are recorded, and a benchmark that
// raised one fails.  Window text goes to the real edit controls.
class BoxCatcher : public ForwardingBackend {
public:
    BoxCatcher() : ForwardingBackend(QtBackend()) {}
    int messageBox(HWND, LPCSTR text, LPCSTR, UINT) override
    {
        last = text ? text : "";
        ++count;
        return IDOK;
    }

    std::string last;
    int count = 0;
};

BoxCatcher boxes;

// The program's own main window with its nine controls, as WINMAIN makes it.
bool OpenMainWindow()
{
    UseBackend(&boxes);
    if (!Register(1)) return false;
    hWndMain = Create(1, SW_SHOWNORMAL);
    QApplication::processEvents();
    return hWndMain != 0;
}

void SetTexts(int title, int quote)
{
    SetWindowText(hTitleEdit, Text('A', 26, title).c_str());
    SetWindowText(hQuoteEdit, Text('A', 26, quote).c_str());
}

bool Failed(benchmark::State& state, int boxesBefore)
{
    if (boxes.count == boxesBefore) return false;
    state.SkipWithError(("message box: " + boxes.last).c_str());
    return true;
}

// ---------------------------------------------------------------- floors

// A plain read loop into a new block of the file's size: what any loader must do.
void ReadLoop(benchmark::State& state, const std::string& path, size_t chunk)
{
    const int64_t size = FileSize(path);
    Warm(path);
    for (auto _ : state) {
        char* block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t offset = 0;
        for (;;) {
            const size_t want = std::min(chunk, static_cast<size_t>(size) - offset);
            const ssize_t got = read(fd, block + offset, want);
            if (got <= 0) break;
            offset += static_cast<size_t>(got);
        }
        close(fd);
        benchmark::DoNotOptimize(block[offset / 2]);
        std::free(block);
        if (static_cast<int64_t>(offset) != size) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// A plain write loop of the given bytes.  Safe: into a temporary file beside the
// target, fsync, rename over the target, fsync the folder, as a save that never
// destroys the old file and lasts must.  Bare: straight into the target,
// truncated, no fsync.
void WriteLoop(benchmark::State& state, const std::string& target, const std::vector<char>& bytes,
               size_t chunk, bool safe)
{
    for (auto _ : state) {
        std::string temp = target + ".floor.XXXXXX";
        const int fd = safe ? mkostemp(temp.data(), O_CLOEXEC)
                            : open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        size_t offset = 0;
        while (offset < bytes.size()) {
            const ssize_t put = write(fd, bytes.data() + offset, std::min(chunk, bytes.size() - offset));
            if (put <= 0) break;
            offset += static_cast<size_t>(put);
        }
        bool ok = fd >= 0 && offset == bytes.size();
        if (safe) ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        if (safe) ok = rename(temp.c_str(), target.c_str()) == 0 && ok;
        if (safe) {
            const std::string folder = target.substr(0, target.rfind('/'));
            const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = dirFd >= 0 && fsync(dirFd) == 0 && ok;
            if (dirFd >= 0) close(dirFd);
        }
        if (!ok) {
            state.SkipWithError(std::strerror(errno));
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

std::vector<char> ReadWhole(const std::string& path)
{
    std::vector<char> bytes(static_cast<size_t>(std::max<int64_t>(FileSize(path), 0)));
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// ---------------------------------------------------------------- the program's operations

void LoadWav(benchmark::State& state, const std::string& path)
{
    const int64_t size = FileSize(path);
    Warm(path);
    UseFile(path);
    const int before = boxes.count;
    for (auto _ : state) {
        LoadWavFile();
        if (Failed(state, before)) break;
        if (static_cast<int64_t>(dwSoundSize) != size) {
            state.SkipWithError("sound not held whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    DeleteSoundBuffer();
}

void LoadPuzzle(benchmark::State& state, const std::string& path, size_t soundSize)
{
    const int64_t size = FileSize(path);
    Warm(path);
    UseFile(path);
    const int before = boxes.count;
    for (auto _ : state) {
        LoadPuzzleFile();
        if (Failed(state, before)) break;
        if (dwSoundSize != soundSize) {
            state.SkipWithError("sound not held whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    DeleteSoundBuffer();
}

void HoldSound(const std::string& wav)
{
    UseFile(wav);
    LoadWavFile();
}

void SaveWav(benchmark::State& state, const std::string& wav, const std::string& target)
{
    HoldSound(wav);
    const int64_t size = dwSoundSize;
    UseFile(target);
    const int before = boxes.count;
    for (auto _ : state) {
        SaveWavFile();
        if (Failed(state, before)) break;
    }
    if (FileSize(target) != size) state.SkipWithError("saved file has the wrong size");
    state.SetBytesProcessed(state.iterations() * size);
    DeleteSoundBuffer();
}

void SavePuzzle(benchmark::State& state, const std::string& wav, const std::string& target, int title,
                int quote)
{
    HoldSound(wav);
    SetTexts(title, quote);
    const int64_t size = 6 + title + quote + static_cast<int64_t>(dwSoundSize);
    UseFile(target);
    const int before = boxes.count;
    for (auto _ : state) {
        SavePuzzleFile();
        if (Failed(state, before)) break;
    }
    if (FileSize(target) != size) state.SkipWithError("saved file has the wrong size");
    state.SetBytesProcessed(state.iterations() * size);
    DeleteSoundBuffer();
}

// Makes the puzzle file through the program's own save.
void MakePuzzleFile(const std::string& wav, const std::string& path, int title, int quote)
{
    HoldSound(wav);
    SetTexts(title, quote);
    UseFile(path);
    SavePuzzleFile();
    DeleteSoundBuffer();
}

struct Case {
    int title, quote;
};
// Text lengths from empty to the longest a puzzle keeps.
const Case kTextCases[] = {{0, 0}, {79, 0}, {0, 1024}, {79, 4095}};
// The texts of the size rows: a long title and quote, as a real puzzle has.
constexpr Case kSizeRowText = {40, 400};

std::vector<size_t> Sizes(const std::string& dir)
{
    std::vector<size_t> sizes;
    for (size_t n : {1 * MiB, 16 * MiB, 256 * MiB})
        if (FileSize(WavPath(dir, n)) == static_cast<int64_t>(n)) sizes.push_back(n);
    return sizes;
}

void RegisterFileBenchmarks(const std::string& dir)
{
    auto reg = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    auto floors = [&](const std::string& group, const std::string& file, const std::string& target) {
        for (size_t chunk : {size_t{1024}, MiB}) {
            const std::string c = chunk == 1024 ? "1KiB" : "1MiB";
            reg("floor_read/" + c + "/" + group,
                [file, chunk](benchmark::State& s) { ReadLoop(s, file, chunk); });
            reg("floor_write/" + c + "/" + group, [file, target, chunk](benchmark::State& s) {
                WriteLoop(s, target + ".bare", ReadWhole(file), chunk, false);
            });
            reg("floor_safe_write/" + c + "/" + group, [file, target, chunk](benchmark::State& s) {
                WriteLoop(s, target + ".safe", ReadWhole(file), chunk, true);
            });
        }
    };

    for (size_t n : Sizes(dir)) {
        const std::string wav = WavPath(dir, n);
        const std::string pzl = PuzzlePath(dir, n, kSizeRowText.title, kSizeRowText.quote);
        MakePuzzleFile(wav, pzl, kSizeRowText.title, kSizeRowText.quote);
        const std::string wavGroup = "wav/" + SizeName(n);
        const std::string pzlGroup = "puzzle/" + SizeName(n);
        floors(wavGroup, wav, dir + "/out_" + SizeName(n) + ".wav");
        floors(pzlGroup, pzl, dir + "/out_" + SizeName(n) + ".pzl");
        reg("LoadWavFile/" + wavGroup, [wav](benchmark::State& s) { LoadWav(s, wav); });
        reg("SaveWavFile/" + wavGroup,
            [wav, dir, n](benchmark::State& s) { SaveWav(s, wav, dir + "/out_" + SizeName(n) + ".wav"); });
        reg("LoadPuzzleFile/" + pzlGroup, [pzl, n](benchmark::State& s) { LoadPuzzle(s, pzl, n); });
        reg("SavePuzzleFile/" + pzlGroup, [wav, dir, n](benchmark::State& s) {
            SavePuzzle(s, wav, dir + "/out_" + SizeName(n) + ".pzl", kSizeRowText.title, kSizeRowText.quote);
        });
    }

    // Growth with the title's and the quote's length, over the smallest sound.
    const size_t n = 1 * MiB;
    const std::string wav = WavPath(dir, n);
    for (const Case& c : kTextCases) {
        const std::string pzl = PuzzlePath(dir, n, c.title, c.quote);
        MakePuzzleFile(wav, pzl, c.title, c.quote);
        const std::string group = "text/t" + std::to_string(c.title) + "_q" + std::to_string(c.quote);
        const std::string target = dir + "/out_text.pzl";
        floors(group, pzl, target);
        reg("LoadPuzzleFile/" + group, [pzl, n](benchmark::State& s) { LoadPuzzle(s, pzl, n); });
        reg("SavePuzzleFile/" + group,
            [wav, target, c](benchmark::State& s) { SavePuzzle(s, wav, target, c.title, c.quote); });
    }
}

// ---------------------------------------------------------------- peak memory

long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0 && line[len] == ':') return std::atol(line.c_str() + len + 1);
    return -1;
}

// Sets the high-water mark back to what is resident now, so each stage shows its own peak.
bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

int PeakMemory(const std::string& dir, size_t n)
{
    if (!OpenMainWindow()) return 1;
    const std::string wav = WavPath(dir, n);
    const std::string pzl = dir + "/rss_" + SizeName(n) + ".pzl";
    const std::string out = dir + "/rss_" + SizeName(n) + ".wav";
    SetTexts(79, 4095);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const long idle = StatusKiB("VmRSS");
    const long startPeak = StatusKiB("VmHWM");
    std::string json = "{\"size\":" + std::to_string(n) + ",\"idle_kib\":" + std::to_string(idle) +
                       ",\"startup_peak_kib\":" + std::to_string(startPeak) + ",\"stages\":{";
    bool first = true;
    bool ok = true;
    auto stage = [&](const char* name, auto work) {
        if (!ResetPeak()) ok = false;
        const int before = boxes.count;
        work();
        if (boxes.count != before) ok = false;
        json += std::string(first ? "" : ",") + "\"" + name + "\":" + std::to_string(StatusKiB("VmHWM"));
        first = false;
    };
    stage("LoadWavFile", [&] {
        UseFile(wav);
        LoadWavFile();
        ok = ok && dwSoundSize == n;
    });
    stage("SaveWavFile", [&] {
        UseFile(out);
        SaveWavFile();
        ok = ok && FileSize(out) == static_cast<int64_t>(n);
    });
    stage("PlaySoundSample", [&] {
        // Half a second of real-time playback through the audio callback.
        PlaySoundSample(0);
        const auto end = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    stage("SavePuzzleFile", [&] {
        UseFile(pzl);
        SavePuzzleFile();
        ok = ok && FileSize(pzl) == static_cast<int64_t>(n + 6 + 79 + 4095);
    });
    stage("LoadPuzzleFile", [&] {
        UseFile(pzl);
        LoadPuzzleFile();
        ok = ok && dwSoundSize == n;
    });
    DeleteSoundBuffer();
    json += "},\"ok\":" + std::string(ok ? "true" : "false") + "}";
    std::printf("%s\n", json.c_str());
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------- Play to the first samples

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int64_t RecordedBytes(const std::string& rec)
{
    const int64_t size = FileSize(rec);
    return size < 0 ? 0 : size;
}

// Reads the recording in a tight loop, from the offset it had before the call,
// until the 8 marker bytes show up; the time that took from start in ms, or -1.
double WatchRecording(const std::string& rec, int64_t from, Clock::time_point start, const char* marker)
{
    const auto deadline = start + std::chrono::seconds(3);
    std::vector<char> buf(1 << 16);
    int fd = -1;
    int64_t at = from;
    while (Clock::now() < deadline) {
        if (fd < 0) fd = open(rec.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // A device opened anew truncates the recording: start again from its beginning.
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size < at) at = 0;
        const ssize_t got = pread(fd, buf.data(), buf.size(), static_cast<off_t>(at));
        const auto now = Clock::now();
        if (got < 8) continue;
        const auto end = buf.begin() + got;
        if (std::search(buf.begin(), end, marker, marker + 8) != end) {
            close(fd);
            return Ms(now - start);
        }
        at += got - 7;  // a marker may straddle two reads
    }
    if (fd >= 0) close(fd);
    return -1;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string List(const std::vector<double>& v)
{
    std::string s = "[";
    char num[32];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(num, sizeof num, "%s%.3f", i ? "," : "", v[i]);
        s += num;
    }
    return s + "]";
}

bool DiskDriver(const char*& rec)
{
    rec = std::getenv("SDL_DISKAUDIOFILE");
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (rec != nullptr && driver != nullptr && std::strcmp(driver, "disk") == 0) return true;
    std::fprintf(stderr, "needs SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILE\n");
    return false;
}

void Pause(int i) { std::this_thread::sleep_for(std::chrono::milliseconds(40 + (i * 17) % 40)); }

int PlayLatency(const std::string& dir, size_t n, int runs)
{
    const char* rec;
    if (!DiskDriver(rec) || !OpenMainWindow()) return 2;
    unlink(rec);  // the first open truncates it; a stale length would hide that
    UseFile(WavPath(dir, n));
    LoadWavFile();
    if (dwSoundSize != n) return 1;

    // Two commands: Play when nothing plays (as after a load, which stops the old
    // sound first), and Play while the sound plays, which restarts it.  The first
    // run of the process also starts SDL's audio subsystem; it is reported apart.
    std::vector<double> idle, idleCall, over, overCall;
    double coldSound = -1, coldCall = -1;
    bool ok = true;
    for (int i = 0; i <= 2 * runs; ++i) {
        const bool playing = i % 2 == 0 && i > 0;
        if (!playing) sndPlaySound(nullptr, 0);
        Pause(i);
        const int64_t from = RecordedBytes(rec);
        const auto start = Clock::now();
        PlaySoundSample(0);
        const double call = Ms(Clock::now() - start);
        const double s = WatchRecording(rec, from, start, kOpening);
        ok = ok && s >= 0;
        if (i == 0) {
            coldSound = s;
            coldCall = call;
        } else {
            (playing ? over : idle).push_back(s);
            (playing ? overCall : idleCall).push_back(call);
        }
    }
    DeleteSoundBuffer();
    std::printf(
        "{\"size\":%zu,\"runs\":%d,\"cold_call_ms\":%.3f,\"cold_sound_ms\":%.3f,"
        "\"idle_call_median_ms\":%.3f,\"idle_median_ms\":%.3f,\"idle_max_ms\":%.3f,"
        "\"over_call_median_ms\":%.3f,\"over_median_ms\":%.3f,\"over_max_ms\":%.3f,"
        "\"idle_ms\":%s,\"over_ms\":%s,\"ok\":%s}\n",
        n, runs, coldCall, coldSound, Median(idleCall), Median(idle),
        *std::max_element(idle.begin(), idle.end()), Median(overCall), Median(over),
        *std::max_element(over.begin(), over.end()), List(idle).c_str(), List(over).c_str(),
        ok ? "true" : "false");
    return ok ? 0 : 1;
}

// SDL on its own, in a process of its own, with the format and buffer the program
// uses at 44100 Hz and a callback that hands over constant samples: from opening a
// device to its first samples, and from unpausing an open, silent device (the way
// the program starts a sound once its device is open) to them.
std::atomic<bool> floorOn{false};

void SDLCALL FillFloor(void*, Uint8* stream, int len)
{
    std::memset(stream, floorOn ? 0x5A : 0, static_cast<size_t>(len));
}

int PlayFloor(int runs)
{
    const char* rec;
    if (!DiskDriver(rec)) return 2;
    unlink(rec);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    const char marker[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = 1024;
    want.callback = FillFloor;
    std::vector<double> opened, unpaused;
    floorOn = true;
    for (int i = 0; i < runs; ++i) {
        Pause(i);
        const auto start = Clock::now();
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (id == 0) return 1;
        SDL_PauseAudioDevice(id, 0);
        opened.push_back(WatchRecording(rec, 0, start, marker));
        SDL_CloseAudioDevice(id);
    }
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) return 1;
    for (int i = 0; i < runs; ++i) {
        SDL_LockAudioDevice(id);
        floorOn = false;
        SDL_UnlockAudioDevice(id);
        SDL_PauseAudioDevice(id, 1);
        Pause(i);
        const int64_t from = RecordedBytes(rec);
        const auto start = Clock::now();
        SDL_LockAudioDevice(id);
        floorOn = true;
        SDL_UnlockAudioDevice(id);
        SDL_PauseAudioDevice(id, 0);
        unpaused.push_back(WatchRecording(rec, from, start, marker));
    }
    SDL_CloseAudioDevice(id);
    const bool ok = *std::min_element(opened.begin(), opened.end()) >= 0 &&
                    *std::min_element(unpaused.begin(), unpaused.end()) >= 0;
    std::printf(
        "{\"runs\":%d,\"open_median_ms\":%.3f,\"unpause_median_ms\":%.3f,\"unpause_max_ms\":%.3f,"
        "\"open_ms\":%s,\"unpause_ms\":%s,\"ok\":%s}\n",
        runs, Median(opened), Median(unpaused), *std::max_element(unpaused.begin(), unpaused.end()),
        List(opened).c_str(), List(unpaused).c_str(), ok ? "true" : "false");
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------- the largest WAV file

// 4 GiB - 1 bytes: RIFF, a JUNK chunk of sound-like bytes, then the "fmt " chunk
// and a short "data" chunk.  The rate tag lies at the far end, so finding it
// means looking at every byte: the worst case of the load.
constexpr uint64_t kLargest = 0xFFFFFFFFull;

std::string LargestPath(const std::string& dir) { return dir + "/largest.wav"; }

int MakeLargest(const std::string& path)
{
    if (FileSize(path) == static_cast<int64_t>(kLargest)) return 0;
    constexpr uint32_t kDataBytes = 1024;
    const uint64_t junk = kLargest - 12 - 8 - 24 - 8 - kDataBytes;
    std::vector<char> head(20);
    std::memcpy(&head[0], "RIFF", 4);
    Put32(head, 4, static_cast<uint32_t>(kLargest - 8));
    std::memcpy(&head[8], "WAVEJUNK", 8);
    Put32(head, 16, static_cast<uint32_t>(junk));
    std::vector<char> tail(24 + 8 + kDataBytes);
    std::memcpy(&tail[0], "fmt ", 4);
    Put32(tail, 4, 16);
    Put16(tail, 8, 1);
    Put16(tail, 10, kChannels);
    Put32(tail, 12, kRate);
    Put32(tail, 16, kRate * kChannels * 2);
    Put16(tail, 20, kChannels * 2);
    Put16(tail, 22, 16);
    std::memcpy(&tail[24], "data", 4);
    Put32(tail, 28, kDataBytes);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // The samples of the generated sounds: 'f' is as common as any byte, "fmt " never occurs.
    std::vector<char> chunk(MiB);
    uint32_t frame = 0;
    for (size_t i = 0; i + 4 <= chunk.size(); i += 4, ++frame) {
        const int16_t l = static_cast<int16_t>(0x0101 + (frame * 37) % 12000);
        const int16_t r = static_cast<int16_t>(-0x0101 - (frame * 53) % 12000);
        std::memcpy(&chunk[i], &l, 2);
        std::memcpy(&chunk[i + 2], &r, 2);
    }
    for (uint64_t left = junk; left > 0;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        out.write(chunk.data(), static_cast<std::streamsize>(piece));
        left -= piece;
    }
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return out.flush() ? 0 : 1;
}

// LoadWavFile on the largest file against the read floor (1024-byte reads into a
// new block of the file's size), in turn, warm page cache; and the tag search
// alone, on the loaded image and on the image with its junk made 8-bit silence.
int LargestLoad(const std::string& dir, int runs)
{
    const std::string path = LargestPath(dir);
    if (MakeLargest(path) != 0 || !OpenMainWindow()) return 1;
    Warm(path);
    UseFile(path);
    std::vector<double> loads, floors, scans, silences;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        {
            char* block = static_cast<char*>(std::malloc(kLargest));
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            uint64_t offset = 0;
            for (ssize_t got;
                 (got = read(fd, block + offset, std::min<uint64_t>(1024, kLargest - offset))) > 0;)
                offset += static_cast<uint64_t>(got);
            close(fd);
            benchmark::DoNotOptimize(block[offset / 2]);
            std::free(block);
            ok = ok && offset == kLargest;
        }
        floors.push_back(Ms(Clock::now() - start));

        const int before = boxes.count;
        start = Clock::now();
        LoadWavFile();
        loads.push_back(Ms(Clock::now() - start));
        ok = ok && boxes.count == before && dwSoundSize == kLargest;
        start = Clock::now();
        ok = ok && GetSamplesPerSec() == static_cast<LONG>(kRate);
        scans.push_back(Ms(Clock::now() - start));
        // The same search through 8-bit silence, the 0x80 bytes on which some
        // searches slow down most.
        if (ok && lpSoundBuffer != nullptr) {
            std::memset(lpSoundBuffer + 20, 0x80, kLargest - 20 - 24 - 8 - 1024);
            start = Clock::now();
            ok = ok && GetSamplesPerSec() == static_cast<LONG>(kRate);
            silences.push_back(Ms(Clock::now() - start));
        }
        DeleteSoundBuffer();
    }
    std::printf(
        "{\"size\":%llu,\"runs\":%d,\"load_median_ms\":%.3f,\"floor_median_ms\":%.3f,"
        "\"scan_median_ms\":%.3f,\"silence_scan_median_ms\":%.3f,\"load_ms\":%s,\"floor_ms\":%s,"
        "\"scan_ms\":%s,\"silence_scan_ms\":%s,\"ok\":%s}\n",
        static_cast<unsigned long long>(kLargest), runs, Median(loads), Median(floors), Median(scans),
        Median(silences), List(loads).c_str(), List(floors).c_str(), List(scans).c_str(),
        List(silences).c_str(), ok ? "true" : "false");
    unlink(path.c_str());
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------- making the sounds

int MakeSounds(const std::string& dir, const std::vector<size_t>& sizes)
{
    size_t need = 0;
    for (size_t n : sizes) need += 6 * n;  // the sound, its puzzle and what the saves write
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0) return 1;
    const unsigned long long avail = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (avail < need) {
        std::fprintf(stderr, "%s: %llu MiB free, %zu MiB needed\n", dir.c_str(), avail / MiB, need / MiB);
        return 1;
    }
    for (size_t n : sizes)
        if (FileSize(WavPath(dir, n)) != static_cast<int64_t>(n)) MakeWavFile(WavPath(dir, n), n);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string mode = argc > 2 ? argv[1] : "";
    const std::string dir = argc > 2 ? argv[2] : "";

    if (mode == "--make") {
        std::vector<size_t> sizes;
        for (int i = 3; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10) * MiB);
        return MakeSounds(dir, sizes);
    }
    if (mode == "--play-floor") return PlayFloor(std::atoi(argv[2]));
    QApplication app(argc, argv);
    if (mode == "--rss" && argc == 4) return PeakMemory(dir, std::strtoull(argv[3], nullptr, 10) * MiB);
    if (mode == "--largest" && argc == 4) return LargestLoad(dir, std::atoi(argv[3]));
    if (mode == "--play" && argc == 5)
        return PlayLatency(dir, std::strtoull(argv[3], nullptr, 10) * MiB, std::atoi(argv[4]));
    if (mode != "--data") {
        std::fprintf(
            stderr,
            "usage: %s --make DIR MIB... | --data DIR [flags] | --rss DIR MIB | --play DIR MIB RUNS | "
            "--largest DIR RUNS\n",
            argv[0]);
        return 2;
    }
    if (!OpenMainWindow()) return 1;
    RegisterFileBenchmarks(dir);
    int benchArgc = argc - 2;
    std::vector<char*> benchArgv{argv[0]};
    for (int i = 3; i < argc; ++i) benchArgv.push_back(argv[i]);
    benchmark::Initialize(&benchArgc, benchArgv.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
