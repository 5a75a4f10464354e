// sndPlaySound: plays a WAV image in place from SDL's audio callback, decoding a
// piece per callback, so a long sound costs neither a copy nor a decode up front.
//
// A sound that replaces another of the same format goes to the open device:
// closing one waits for SDL to drain two buffers, which would delay Play by far
// more than a sound takes to start.  Sounds are attached to and detached from the
// device under its lock, so once sndPlaySound returns the callback can no longer be
// reading a detached image.  Stopping closes the device, so nothing plays on; so
// does a sound's end, a moment later, so the audio system is left idle.  The
// decoder is opened on a thread of its own, and Play waits for it only so long
// (playbackopen.cpp).
//
// SDL is loaded at the first Play, not at exec: it brings some thirty libraries
// (sound servers, codecs, Wayland) that would otherwise be mapped and relocated
// before the window could show.  SDL.h is here for its types only.
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/core/dynlib.h"
#include "platform/core/playback.h"
#include "platform/core/playbackopen.h"
#include "platform/mmsystem.h"

namespace {

// The SDL functions we call, resolved from the library at the first Play.
struct Sdl {
    decltype(&SDL_WasInit) WasInit;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_LockAudioDevice) LockAudioDevice;
    decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
};

// Null when SDL cannot be loaded: then there is no audio device.  Kept loaded for
// the life of the process, since its audio thread may run to the end.
const Sdl* LoadSdl()
{
    static const Sdl* const sdl = []() -> const Sdl* {
        static Sdl s;
        const bool loaded = OpenLibrary(
            "libSDL2-2.0.so.0",
            {Symbol("SDL_WasInit", s.WasInit), Symbol("SDL_InitSubSystem", s.InitSubSystem),
             Symbol("SDL_SetHint", s.SetHint), Symbol("SDL_LogSetOutputFunction", s.LogSetOutputFunction),
             Symbol("SDL_OpenAudioDevice", s.OpenAudioDevice),
             Symbol("SDL_CloseAudioDevice", s.CloseAudioDevice),
             Symbol("SDL_PauseAudioDevice", s.PauseAudioDevice),
             Symbol("SDL_LockAudioDevice", s.LockAudioDevice),
             Symbol("SDL_UnlockAudioDevice", s.UnlockAudioDevice)});
        return loaded ? &s : nullptr;
    }();
    return sdl;
}

struct Device {
    const Sdl* sdl = nullptr;  // set with the first open device
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec spec{};
    Playback* playing = nullptr;  // touched by the callback only under the device lock
    uint64_t generation = 0;      // which attached sound plays, likewise
};

// Plain data, so nothing is torn down behind a running audio thread at exit.
Device device;
uint64_t attached = 0;  // sounds attached so far

// Held by every sndPlaySound and by the resting thread while they change the device.
std::mutex deviceLock;

// A device that has played its sound to the end is closed after a short while, so
// the audio system is not fed silence for ever (a paused SDL device still is).
// The audio callback cannot close its own device, so a thread of ours does.
constexpr auto kRestAfter = std::chrono::milliseconds(300);

struct Rest {
    std::mutex lock;  // for these fields only: never held across a call into SDL
    std::condition_variable wake;
    uint64_t ended = 0;  // the generation that played to its end, 0 for none
    std::chrono::steady_clock::time_point endedAt;
};
// Never destroyed: the resting thread waits on it until the process ends.
Rest& rest = *new Rest;

void NoteEnded(uint64_t generation)
{
    {
        std::lock_guard<std::mutex> guard(rest.lock);
        rest.ended = generation;
        rest.endedAt = std::chrono::steady_clock::now();
    }
    rest.wake.notify_one();
}

void SDLCALL FillAudio(void* user, Uint8* stream, int len)
{
    auto* d = static_cast<Device*>(user);
    size_t done = 0;
    if (Playback* p = d->playing; p != nullptr && !p->ended) {
        const size_t frameBytes = static_cast<size_t>(p->image.channels()) * p->image.bytesPerSample();
        const size_t frames = static_cast<size_t>(len) / frameBytes;
        const size_t got = p->image.read(stream, frames);
        if (got < frames) {
            p->ended = true;
            NoteEnded(d->generation);
        }
        p->frames += got;
        done = got * frameBytes;
    }
    // All three sample types are signed, so silence is zero bytes.
    std::memset(stream + done, 0, static_cast<size_t>(len) - done);
}

// With no device open, nothing of SDL is touched: a stop never loads it.
Playback* Detach()
{
    NoteEnded(0);  // whatever was due to rest is no longer
    const Sdl* sdl = device.sdl;
    if (device.id != 0 && sdl->WasInit(SDL_INIT_AUDIO) == 0) device.id = 0;  // closed with SDL's audio
    if (device.id == 0) {
        Playback* old = device.playing;
        device.playing = nullptr;
        return old;
    }
    sdl->LockAudioDevice(device.id);
    Playback* old = device.playing;
    device.playing = nullptr;
    sdl->UnlockAudioDevice(device.id);
    sdl->PauseAudioDevice(device.id, 1);
    return old;
}

void CloseDevice()
{
    if (device.id != 0) device.sdl->CloseAudioDevice(device.id);
    device.id = 0;
}

// Closes the device once the sound that ended on it has had kRestAfter of silence,
// unless another sound or a stop came first.
[[noreturn]] void RestDevices()
{
    std::unique_lock<std::mutex> lock(rest.lock);
    for (;;) {
        rest.wake.wait(lock, [] { return rest.ended != 0; });
        const uint64_t generation = rest.ended;
        if (rest.wake.wait_until(lock, rest.endedAt + kRestAfter, [&] { return rest.ended != generation; }))
            continue;
        rest.ended = 0;
        lock.unlock();
        {
            std::lock_guard<std::mutex> guard(deviceLock);
            if (device.id != 0 && device.generation == generation) {
                delete Detach();
                CloseDevice();
            }
        }
        lock.lock();
    }
}

void StartResting()
{
    static const bool started = [] {
        try {
            std::thread(RestDevices).detach();
            return true;
        } catch (const std::system_error&) {
            return false;  // then a device rests only when stopped
        }
    }();
    (void)started;
}

// alsa-lib reports each failed probe of a sound card on stderr; SDL tries ALSA
// when no sound server answers, so a machine without a card would get a screenful
// per Play.  Its handler is set in the library SDL will load (the same one, by name).
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver != nullptr && *driver != '\0' && std::strstr(driver, "alsa") == nullptr) return;
    // Kept loaded, so the handler stays.
    int (*setHandler)(AlsaErrorHandler) = nullptr;
    if (OpenLibrary("libasound.so.2", {Symbol("snd_lib_error_set_handler", setHandler)}))
        setHandler(IgnoreAlsaError);
}

const Sdl* AudioReady()
{
    const Sdl* sdl = LoadSdl();
    if (sdl == nullptr) return nullptr;
    if (sdl->WasInit(SDL_INIT_AUDIO) != 0) return sdl;
    // The toolkit handles the process's signals; SDL must not take them over.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Sound failures are silent: SDL's drivers would otherwise log to stderr.
    sdl->LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    QuietAlsa();
    return sdl->InitSubSystem(SDL_INIT_AUDIO) == 0 ? sdl : nullptr;
}

// About 25 ms of sound per callback: short enough that a sound starts quickly,
// long enough that the callback is not woken too often.
Uint16 BufferFrames(int rate)
{
    Uint16 frames = 256;
    while (frames < 4096 && frames * 2 * 40 <= rate) frames *= 2;
    return frames;
}

SDL_AudioFormat DeviceFormat(WavImage::SampleType type)
{
    switch (type) {
    case WavImage::SampleType::Int16: return AUDIO_S16SYS;
    case WavImage::SampleType::Int32: return AUDIO_S32SYS;
    case WavImage::SampleType::Float32: break;
    }
    return AUDIO_F32SYS;
}

bool Fits(const SDL_AudioSpec& a, const SDL_AudioSpec& b)
{
    return a.freq == b.freq && a.format == b.format && a.channels == b.channels;
}

bool Start(const void* image)
{
    Playback* p = OpenPlayback(image);
    if (p == nullptr) return false;
    // Rates and channel counts outside these bounds are no sound SDL could resample.
    const Sdl* sdl = nullptr;
    if (p->image.sampleRate() < 1000 || p->image.sampleRate() > 384000 || p->image.channels() > 8 ||
        (sdl = AudioReady()) == nullptr) {
        delete p;
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = p->image.sampleRate();
    want.format = DeviceFormat(p->image.sampleType());
    want.channels = static_cast<Uint8>(p->image.channels());
    want.samples = BufferFrames(want.freq);
    want.callback = FillAudio;
    want.userdata = &device;
    if (device.id != 0 && !Fits(device.spec, want)) CloseDevice();
    if (device.id == 0) {
        // No changes allowed: SDL converts to whatever the hardware takes.
        device.id = sdl->OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device.id == 0) {
            delete p;
            return false;
        }
        device.sdl = sdl;
        device.spec = want;
        StartResting();
    }
    sdl->LockAudioDevice(device.id);
    device.playing = p;
    device.generation = ++attached;
    sdl->UnlockAudioDevice(device.id);
    sdl->PauseAudioDevice(device.id, 0);
    return true;
}

}  // namespace

BOOL sndPlaySound(LPCSTR lpszSound, UINT fuSound)
{
    std::lock_guard<std::mutex> guard(deviceLock);
    delete Detach();
    if (lpszSound == nullptr) {
        CloseDevice();
        return TRUE;
    }
    // Only in-memory images are ever played; a file name has nothing to read here.
    if ((fuSound & SND_MEMORY) == 0) return FALSE;
    return Start(lpszSound) ? TRUE : FALSE;
}

bool PlaybackPosition(uint64_t* frames)
{
    std::lock_guard<std::mutex> guard(deviceLock);
    *frames = 0;
    if (device.id == 0 || device.sdl->WasInit(SDL_INIT_AUDIO) == 0) return false;
    device.sdl->LockAudioDevice(device.id);
    const Playback* p = device.playing;
    const bool playing = p != nullptr && !p->ended;
    if (p != nullptr) *frames = p->frames;
    device.sdl->UnlockAudioDevice(device.id);
    return playing;
}

void PausePlayback(bool paused)
{
    std::lock_guard<std::mutex> guard(deviceLock);
    if (device.id == 0 || device.sdl->WasInit(SDL_INIT_AUDIO) == 0) return;
    device.sdl->PauseAudioDevice(device.id, paused ? 1 : 0);
}
