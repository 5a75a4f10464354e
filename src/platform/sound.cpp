// sndPlaySound: plays a WAV image in place from SDL's audio callback, decoding a
// piece per callback, so a long sound costs neither a copy nor a decode up front.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "globalmem.h"
#include "mmsystem.h"
#include "wavimage.h"

namespace {

struct Playback {
    WavImage image;
    bool ended = false;
};

// Plain pointers, so nothing is torn down behind a playing callback at exit.
SDL_AudioDeviceID device = 0;
Playback* playing = nullptr;

void SDLCALL FillAudio(void* user, Uint8* stream, int len)
{
    auto* p = static_cast<Playback*>(user);
    const size_t frameBytes = static_cast<size_t>(p->image.channels()) * p->image.bytesPerSample();
    const size_t frames = static_cast<size_t>(len) / frameBytes;
    size_t done = p->ended ? 0 : p->image.read(stream, frames);
    if (done < frames) p->ended = true;
    // All three sample types are signed, so silence is zero bytes.
    std::memset(stream + done * frameBytes, 0, static_cast<size_t>(len) - done * frameBytes);
}

void Stop()
{
    // Closing waits for a callback in progress, so after it nothing reads the image.
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    delete playing;
    playing = nullptr;
}

bool AudioReady()
{
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    // The toolkit handles the process's signals; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Sound failures are silent: SDL's drivers would otherwise log to stderr.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Bytes we may read at image: the rest of its locked block, or else what its RIFF
// header claims.
size_t ImageExtent(const void* image)
{
    if (const size_t inBlock = LockedBytesFrom(image)) return inBlock;
    const auto* p = static_cast<const unsigned char*>(image);
    if (std::memcmp(p, "RIFF", 4) != 0) return 0;
    const uint32_t riff = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
    return static_cast<size_t>(riff) + 8;
}

// About 23 ms of sound per callback: short enough that the first samples come
// quickly, long enough that the callback is not woken too often.
Uint16 BufferFrames(int rate)
{
    Uint16 frames = 256;
    while (frames < 4096 && frames * 43 < rate) frames *= 2;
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

bool Start(const void* image)
{
    const size_t extent = ImageExtent(image);
    auto* p = new (std::nothrow) Playback;
    if (p == nullptr) return false;
    // Rates and channel counts outside these bounds are no sound SDL could resample.
    if (!p->image.open(image, extent) || p->image.sampleRate() < 1000 ||
        p->image.sampleRate() > 384000 || p->image.channels() > 8 || !AudioReady()) {
        delete p;
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = p->image.sampleRate();
    want.format = DeviceFormat(p->image.sampleType());
    want.channels = static_cast<Uint8>(p->image.channels());
    want.samples = BufferFrames(want.freq);
    want.callback = FillAudio;
    want.userdata = p;
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) {
        delete p;
        return false;
    }
    device = id;
    playing = p;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

}  // namespace

BOOL sndPlaySound(LPCSTR lpszSound, UINT fuSound)
{
    Stop();
    if (lpszSound == nullptr) return TRUE;
    // Only in-memory images are ever played; a file name has nothing to read here.
    if ((fuSound & SND_MEMORY) == 0) return FALSE;
    return Start(lpszSound) ? TRUE : FALSE;
}
