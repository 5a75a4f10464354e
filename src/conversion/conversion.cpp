// The conversion's stages: libsndfile decodes a block at a time into floats, the
// channels are averaged for mono, libsoxr resamples at its very-high quality,
// libebur128 measures, the limiter holds the peaks, and TPDF dither from a
// fixed-seed generator takes the samples to 16 bits.  The output's length is
// worked out from the input's frames before a byte is written (the safe save
// wants its size up front): the resampler's output is cut or padded to exactly
// that many frames.
#include "conversion/conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "conversion/codecs.h"
#include "conversion/limiter.h"
#include "conversion/soundstream.h"
#include "platform/fileio.h"
#include "platform/littleendian.h"
#include "sound/sound.h"

namespace {

constexpr size_t BLOCK_FRAMES = 8192;
constexpr size_t WAV_HEADER = 44;
constexpr size_t COPY_BLOCK = 1 << 16;
// Room in the RIFF size field once the header is counted.
constexpr uint64_t MAX_DATA = UINT32_MAX - (WAV_HEADER - 8);
// Below this a sound has no integrated loudness (it is silent, or gated away).
constexpr double NO_LOUDNESS = -70.0;
// Rehearsals of a limited output at most, and how near the loudness wanted is near enough.
constexpr int LEVEL_ROUNDS = 6;
constexpr double LEVEL_CLOSE_ENOUGH = 0.1;

const int acceptedRates[] = {11025, 22050, 44100};

struct MeterDeleter {
    void operator()(ebur128_state* s) const { codecs.ebur128_destroy(&s); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// Whether the container's frame count comes from sizes in its header alone.
bool FramesAreExact(const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_AU: break;
    default: return false;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return info.frames >= 0 && info.frames != SF_COUNT_MAX;
    default: return false;
    }
}

int64_t ResampledFrames(int64_t frames, int from, int to)
{
    if (from == to) return frames;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(frames) * static_cast<unsigned>(to);
    return static_cast<int64_t>((scaled * 2 + static_cast<unsigned>(from)) /
                                (2u * static_cast<unsigned>(from)));
}

double Decibels(double linear) { return linear > 0 ? 20 * std::log10(linear) : -HUGE_VAL; }

Meter NewMeter(int channels, int rate)
{
    return Meter(codecs.ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                     EBUR128_MODE_I));
}

// Fixed-seed generator for the dither: the same input always gives the same bytes.
class Dither {
public:
    // Triangular noise of one step's width either side, in steps.
    float next()
    {
        const uint64_t r = step();
        const float a = static_cast<float>(r >> 40) * (1.0f / 16777216.0f);
        const float b = static_cast<float>((r >> 16) & 0xFFFFFF) * (1.0f / 16777216.0f);
        return a - b;
    }

private:
    uint64_t step()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace

int AutoRate(int rate)
{
    for (int accepted : acceptedRates)
        if (rate <= accepted) return accepted;
    return acceptedRates[2];
}

Conversion::~Conversion() = default;

bool Conversion::open(const std::string& path, const ConvertSettings& settings, std::string& problem)
{
    path_ = path;
    settings_ = settings;
    figures_.reset();
    copy_ = false;
    limit_ = false;
    gain_ = 1.0;

    if (!settings.loudness) {
        const FileFacts facts = InspectFile(path);
        if (facts.kind == FileType::Wav && facts.accepted && facts.soundBytes &&
            (settings.rate == 0 || settings.rate == facts.sampleRate) &&
            (!settings.mono || facts.channels == 1)) {
            copy_ = true;
            copySize_ = static_cast<int64_t>(*facts.soundBytes);
            outputSize_ = *facts.soundBytes;
            return true;
        }
    }

    SF_INFO info;
    const Recording input = OpenRecording(path, info, problem);
    if (!input) return false;
    if (info.samplerate <= 0 || info.channels <= 0) {
        problem = "has no sound in it";
        return false;
    }
    inRate_ = info.samplerate;
    inChannels_ = info.channels;
    outRate_ = settings.rate != 0 ? settings.rate : AutoRate(inRate_);
    outChannels_ = settings.mono ? 1 : inChannels_;
    if (outChannels_ * 2 > UINT16_MAX) {
        problem = "has " + std::to_string(inChannels_) + " channels, more than a WAV file can hold";
        return false;
    }
    inFrames_ = FramesAreExact(info) ? info.frames : -1;

    if (settings.loudness) {
        if (!measure(problem)) return false;
    } else if (inFrames_ < 0) {
        // No header tells the length exactly: count it.
        inFrames_ = 0;
        std::vector<float> block(BLOCK_FRAMES * static_cast<size_t>(inChannels_));
        for (sf_count_t got; (got = codecs.sf_readf_float(input.get(), block.data(), BLOCK_FRAMES)) > 0;)
            inFrames_ += got;
        if (codecs.sf_error(input.get()) != SF_ERR_NO_ERROR) {
            problem = std::string("cannot be decoded: ") + codecs.sf_strerror(input.get());
            return false;
        }
    }

    if (!settings.loudness) outFrames_ = ResampledFrames(inFrames_, inRate_, outRate_);
    const uint64_t data = static_cast<uint64_t>(outFrames_) * static_cast<uint64_t>(outChannels_) * 2;
    if (data > MAX_DATA) {
        problem = "is too long for a WAV file at " + std::to_string(outRate_) + " Hz";
        return false;
    }
    outputSize_ = WAV_HEADER + data;
    return true;
}

bool Conversion::measure(std::string& problem)
{
    SF_INFO info;
    const Recording input = OpenRecording(path_, info, problem);
    if (!input) return false;
    const Meter meter = NewMeter(outChannels_, outRate_);
    if (!meter) {
        problem = "cannot be measured";
        return false;
    }
    SoundStream stream(input.get(), inChannels_, inRate_, outChannels_, outRate_, inFrames_);
    TruePeakMeter peaks(outChannels_, outRate_);
    std::vector<float> block;
    while (const size_t frames = stream.next(block)) {
        codecs.ebur128_add_frames_float(meter.get(), block.data(), frames);
        peaks.add(block.data(), frames);
    }
    if (!stream.problem().empty()) {
        problem = stream.problem();
        return false;
    }
    inFrames_ = stream.framesIn();
    outFrames_ = ResampledFrames(inFrames_, inRate_, outRate_);
    double loudness = -HUGE_VAL;
    codecs.ebur128_loudness_global(meter.get(), &loudness);
    if (!(loudness > NO_LOUDNESS)) {
        problem = "has no loudness to bring to a level (it is silent, or shorter than 0.4 s)";
        return false;
    }
    const double peak = Decibels(peaks.peak());
    figures_ = LoudnessFigures{loudness, peak, 0, 0};
    double gainDb = *settings_.loudness - loudness;
    // The limiter aims under the ceiling by as much as its points between the
    // samples can miss of a crest, which a finer meter would find.
    ceilingDb_ = TRUE_PEAK_CEILING - Oversampler(outRate_).worstMissDb();
    limit_ = peak + gainDb > ceilingDb_;
    // Held peaks take loudness away: a few rehearsals of the limiter, each
    // measured, raise the gain until the output reaches the loudness wanted.
    // Loudness rises more slowly than the gain the harder the limiter works: each
    // step is the miss over the slope the last two rehearsals showed.
    double lastGain = 0, lastReached = 0;
    for (int round = 0; limit_ && round < LEVEL_ROUNDS; ++round) {
        const Meter rehearsal = NewMeter(outChannels_, outRate_);
        if (!rehearsal) break;
        if (!render(std::pow(10.0, gainDb / 20), problem, [&](const float* frames, size_t count) {
                return codecs.ebur128_add_frames_float(rehearsal.get(), frames, count) == EBUR128_SUCCESS;
            }))
            return false;
        double reached = -HUGE_VAL;
        codecs.ebur128_loudness_global(rehearsal.get(), &reached);
        const double miss = *settings_.loudness - reached;
        if (std::fabs(miss) <= LEVEL_CLOSE_ENOUGH) break;
        double slope = round == 0 ? 1.0 : (reached - lastReached) / (gainDb - lastGain);
        slope = std::clamp(slope, 0.1, 1.0);
        lastGain = gainDb;
        lastReached = reached;
        gainDb += miss / slope;
    }
    gain_ = std::pow(10.0, gainDb / 20);
    return true;
}

bool Conversion::render(double gain, std::string& problem,
                        const std::function<bool(const float*, size_t)>& sink)
{
    SF_INFO info;
    const Recording input = OpenRecording(path_, info, problem);
    if (!input) return false;
    if (info.samplerate != inRate_ || info.channels != inChannels_) {
        problem = "changed while it was read";
        return false;
    }
    std::unique_ptr<TruePeakLimiter> limiter;
    if (limit_)
        limiter = std::make_unique<TruePeakLimiter>(outChannels_, outRate_, std::pow(10.0, ceilingDb_ / 20));

    SoundStream stream(input.get(), inChannels_, inRate_, outChannels_, outRate_, inFrames_);
    const size_t channels = static_cast<size_t>(outChannels_);
    std::vector<float> block, limited;
    int64_t left = outFrames_;
    bool ended = false, finished = false;
    while (left > 0) {
        size_t count = 0;
        if (!ended) {
            count = stream.next(block);
            if (!stream.problem().empty()) {
                problem = stream.problem();
                return false;
            }
            if (count == 0) ended = true;
        }
        if (gain != 1.0)
            for (float& v : block) v = static_cast<float>(v * gain);
        const float* frames = block.data();
        if (limiter) {
            limited.clear();
            if (count > 0) limiter->process(block.data(), count, limited);
            if (ended && !finished) {
                limiter->finish(limited);
                finished = true;
            }
            frames = limited.data();
            count = limited.size() / channels;
        }
        // The resampler's last frames may fall either side of the planned length.
        if (ended && count == 0) {
            count = left < static_cast<int64_t>(BLOCK_FRAMES) ? static_cast<size_t>(left) : BLOCK_FRAMES;
            limited.assign(count * channels, 0.0f);
            frames = limited.data();
        }
        if (static_cast<int64_t>(count) > left) count = static_cast<size_t>(left);
        if (!sink(frames, count)) return false;
        left -= static_cast<int64_t>(count);
    }
    return true;
}

bool Conversion::copy(const std::function<bool(const char*, size_t)>& put, std::string& problem)
{
    const int fd = OpenForReading(path_.c_str());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    std::vector<char> block(COPY_BLOCK);
    int64_t left = copySize_;
    bool ok = true;
    while (left > 0 && ok) {
        const long want = left < static_cast<int64_t>(block.size()) ? static_cast<long>(left)
                                                                    : static_cast<long>(block.size());
        const long got = ReadSome(fd, block.data(), want);
        if (got < 0) {
            problem = std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            problem = "became shorter while it was read";
            ok = false;
        } else if (!put(block.data(), static_cast<size_t>(got))) {
            problem = std::strerror(errno);
            ok = false;
        }
        left -= got > 0 ? got : 0;
    }
    close(fd);
    return ok;
}

bool Conversion::write(const std::function<bool(const char*, size_t)>& put, std::string& problem)
{
    if (copy_) return copy(put, problem);

    const uint32_t data = static_cast<uint32_t>(outputSize_ - WAV_HEADER);
    unsigned char header[WAV_HEADER];
    std::memcpy(header, "RIFF", 4);
    WriteLe32(header + 4, data + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    WriteLe32(header + 16, 16);
    WriteLe16(header + 20, 1);  // PCM
    WriteLe16(header + 22, static_cast<uint16_t>(outChannels_));
    WriteLe32(header + 24, static_cast<uint32_t>(outRate_));
    WriteLe32(header + 28, static_cast<uint32_t>(outRate_ * outChannels_ * 2));
    WriteLe16(header + 32, static_cast<uint16_t>(outChannels_ * 2));
    WriteLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    WriteLe32(header + 40, data);
    if (!put(reinterpret_cast<const char*>(header), sizeof header)) {
        problem = std::strerror(errno);
        return false;
    }

    const Meter after = figures_ ? NewMeter(outChannels_, outRate_) : nullptr;
    if (figures_ && !after) {
        problem = "cannot be measured";
        return false;
    }
    TruePeakMeter peaks(outChannels_, outRate_);
    std::vector<float> written;
    const size_t channels = static_cast<size_t>(outChannels_);
    Dither dither;
    std::vector<int16_t> samples;
    std::vector<unsigned char> bytes;
    const bool rendered = render(gain_, problem, [&](const float* frames, size_t count) {
        samples.resize(count * channels);
        bytes.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            const float v = std::nearbyint(frames[i] * 32768.0f + dither.next());
            samples[i] = static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
            WriteLe16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
        }
        if (after) {
            codecs.ebur128_add_frames_short(after.get(), samples.data(), count);
            written.resize(samples.size());
            for (size_t i = 0; i < samples.size(); ++i) written[i] = samples[i] / 32768.0f;
            peaks.add(written.data(), count);
        }
        if (put(reinterpret_cast<const char*>(bytes.data()), bytes.size())) return true;
        problem = std::strerror(errno);
        return false;
    });
    if (!rendered) return false;
    if (after) {
        double loudness = -HUGE_VAL;
        codecs.ebur128_loudness_global(after.get(), &loudness);
        figures_->loudnessAfter = loudness;
        figures_->peakAfter = Decibels(peaks.peak());
    }
    return true;
}

std::string RecordingTitle(const std::string& path)
{
    std::string unused;
    if (!OpenConversionLibraries(unused)) return {};
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) return {};
    SF_INFO info{};
    SNDFILE* f = codecs.sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (f == nullptr) {
        close(fd);
        return {};
    }
    const char* title = codecs.sf_get_string(f, SF_STR_TITLE);
    std::string text = title != nullptr ? title : "";
    codecs.sf_close(f);
    close(fd);
    return text;
}
