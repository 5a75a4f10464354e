/*
 * Points SDL's disk driver at a file in a fresh temporary directory by setting environment
 * variables, then reads that file back while or after sounds play. SDL takes these settings in as
 * its audio starts, so the scopes here change the environment first and shut the audio down
 * afterwards. The waiting methods poll the growing file until a condition holds or the time is up.
 */
#include "support/audio_capture.h"

#include <SDL.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/mmsystem.h"

// had_ keeps "was unset" apart from "was set to an empty string", so the destructor knows whether
// to restore or remove. The old value is copied before setenv, which may invalidate the pointer
// getenv gave.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

namespace {

void RestartAudio()
{
    // SDL reads the driver's name when its audio starts, so it must start again.
    sndPlaySound(nullptr, 0);
    // A scope may open before anything has played, and then there is no audio subsystem to shut
    // down.
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string MakeTempDir()
{
    // mkdtemp replaces the six X's in place, so pattern holds the real directory name when it is
    // returned.
    std::string pattern = (std::filesystem::temp_directory_path() / "brindlox-audio-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

AudioDriverScope::AudioDriverScope(const char* driver) : env_("SDL_AUDIODRIVER", driver) { RestartAudio(); }

AudioDriverScope::~AudioDriverScope() { RestartAudio(); }

// The members are built in the order the class declares them: driver_ comes last, so its restart
// happens once the file and delay variables are set. With a negative delay, delay_ still saves the
// earlier value, and its destructor puts that back even though the body unsets the variable.
AudioCapture::AudioCapture(int delayMs)
    : dir_(MakeTempDir()),
      path_(dir_ + "/played.raw"),
      file_("SDL_DISKAUDIOFILE", path_),
      delay_("SDL_DISKAUDIODELAY", delayMs < 0 ? std::string() : std::to_string(delayMs)),
      driver_("disk")
{
    // An empty delay would read as 0 (as fast as possible), so real time means unset.
    if (delayMs < 0) unsetenv("SDL_DISKAUDIODELAY");
}

AudioCapture::~AudioCapture()
{
    // The driver must close its file before the directory goes. The members restore the
    // environment only after this body has run.
    RestartAudio();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<unsigned char> AudioCapture::finish()
{
    RestartAudio();
    return bytes();
}

std::vector<unsigned char> AudioCapture::bytes() const
{
    // Opening at the end makes tellg give the size. The file may change meanwhile, so the result
    // is cut to what was really read; a file that does not exist yet gives an empty recording.
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<unsigned char> out(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
    return out;
}

size_t AudioCapture::size() const
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path_, ec);
    return ec ? 0 : static_cast<size_t>(n);
}

bool AudioCapture::waitFor(const std::function<bool(const std::vector<unsigned char>&)>& done,
                           std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the clock, so done runs at least once, even with a
        // timeout of zero.
        if (done(bytes())) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool AudioCapture::waitToHear(const std::vector<int16_t>& run, std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&](const std::vector<unsigned char>& b) {
            // SamplesOf drops an unfinished last sample: 5 bytes give 2 samples. An empty run is
            // not found, so it would wait out the whole timeout.
            return FindRun(SamplesOf<int16_t>(b), run) != std::string::npos;
        },
        timeout);
}

bool AudioCapture::waitForSize(size_t bytes, std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (size() >= bytes) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool IsSilent(const std::vector<unsigned char>& bytes)
{
    // An empty recording counts as silent too, so check its size where sound is expected.
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}
