// Records what the layer plays: SDL's disk audio driver writes every buffer the
// audio callback fills to a file, in the device format the layer opened.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

// Selects an SDL audio driver ("disk", "dummy", or a name SDL does not know) for
// the life of the object.  Playback is stopped and SDL's audio shut down on the
// way in and out, so the layer's next play starts SDL afresh on that driver.
class AudioDriverScope {
public:
    explicit AudioDriverScope(const char* driver);
    ~AudioDriverScope();
    AudioDriverScope(const AudioDriverScope&) = delete;
    AudioDriverScope& operator=(const AudioDriverScope&) = delete;

private:
    ScopedEnv env_;
};

// The disk driver pointed at a fresh temporary file.  The driver opens (and
// truncates) it when the layer opens a device: on a play after a stop, or a play
// that replaces a sound of another format.  A sound that replaces one of the same
// format goes to the open device, so the file carries on, silence after the
// first sound's end included.  A stop closes the device and with it the file; so
// does a sound's end, 300 ms (of silence) later.
// The driver writes through a stdio buffer: while a device is open the file lags
// by up to a few KiB.
class AudioCapture {
public:
    // delayMs: the driver's pause after each buffer; small values run faster than
    // real time.  A negative value keeps the driver's own real-time pace.
    explicit AudioCapture(int delayMs = 1);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    const std::string& path() const { return path_; }
    // Stops playback and shuts SDL's audio down, so the driver closes its file;
    // returns the whole recording.  A later play starts a new recording.
    std::vector<unsigned char> finish();
    // What has reached the file so far.
    std::vector<unsigned char> bytes() const;
    size_t size() const;
    // Polls the recording's size (cheap, even while it grows fast) until it reaches bytes.
    bool waitForSize(size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Polls the recording until done(bytes) holds or timeout passes; returns done's last
    // answer.  Reads the whole file each time: for short waits on small recordings.
    bool waitFor(const std::function<bool(const std::vector<unsigned char>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Polls the recording until it holds run, 16-bit samples, in one piece.
    bool waitToHear(const std::vector<int16_t>& run,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    std::string dir_;
    std::string path_;
    ScopedEnv file_;
    ScopedEnv delay_;
    AudioDriverScope driver_;
};

// A recording as native-endian samples of type T (int16_t, int32_t, float).
template <class T>
std::vector<T> SamplesOf(const std::vector<unsigned char>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::copy_n(bytes.data(), out.size() * sizeof(T), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Index of the first place where needle occurs in haystack as one contiguous run,
// or npos.  An empty needle is never found.
template <class T>
size_t FindRun(const std::vector<T>& haystack, const std::vector<T>& needle)
{
    if (needle.empty()) return std::string::npos;
    const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? std::string::npos : static_cast<size_t>(at - haystack.begin());
}

// True when every byte is zero (silence in every signed sample format).
bool IsSilent(const std::vector<unsigned char>& bytes);
