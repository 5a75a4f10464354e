// FFmpeg's decoder, for what libsndfile cannot read: the best audio stream of
// any container FFmpeg knows by content, decoded a packet at a time on one
// thread (the same bytes every run) and handed on as interleaved floats.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "conversion/avlibs.h"
#include "conversion/decoder.h"

namespace {

constexpr int IO_BUFFER = 1 << 16;

// The file, read through FFmpeg's I/O context from our own descriptor: FFmpeg
// never opens a path itself, so a name is never taken for a protocol.
struct Source {
    int fd;
    int64_t at = 0;
};

int ReadSource(void* opaque, uint8_t* to, int size)
{
    Source& s = *static_cast<Source*>(opaque);
    for (;;) {
        const ssize_t got = pread(s.fd, to, static_cast<size_t>(size), static_cast<off_t>(s.at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        s.at += got;
        return static_cast<int>(got);
    }
}

int64_t SeekSource(void* opaque, int64_t offset, int whence)
{
    Source& s = *static_cast<Source*>(opaque);
    struct stat st;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return fstat(s.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    case SEEK_SET: break;
    case SEEK_CUR: offset += s.at; break;
    case SEEK_END:
        if (fstat(s.fd, &st) != 0) return AVERROR(errno);
        offset += static_cast<int64_t>(st.st_size);
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    s.at = offset;
    return offset;
}

// A demuxer that would open another file or a URL (a playlist, a concat list)
// is refused it: what convert reads is the one file it was given.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

std::string LowerExtension(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return ext;
}

// The demuxer's name that the file's own extension gives, where it is one of its
// aliases ("m4a" of "mov,mp4,m4a,3gp,3g2,mj2"), else its first.
std::string ContainerName(const char* names, const std::string& path)
{
    const std::string ext = LowerExtension(path);
    const std::string all = names;
    std::string first;
    for (size_t at = 0; at <= all.size();) {
        size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        const std::string one = all.substr(at, comma - at);
        if (first.empty()) first = one;
        if (!ext.empty() && one == ext) return one;
        at = comma + 1;
    }
    return first;
}

// FFmpeg's samples of type T as floats, scale being full scale: n frames of c
// channels from one plane a channel, or from one interleaved plane.
template <class T>
void Interleave(const uint8_t* const* planes, bool planar, size_t n, size_t c, double scale, double offset,
                float* out)
{
    if (!planar) {
        const T* in = reinterpret_cast<const T*>(planes[0]);
        for (size_t i = 0; i < n * c; ++i) out[i] = static_cast<float>((in[i] - offset) / scale);
        return;
    }
    for (size_t ch = 0; ch < c; ++ch) {
        const T* in = reinterpret_cast<const T*>(planes[ch]);
        for (size_t i = 0; i < n; ++i) out[i * c + ch] = static_cast<float>((in[i] - offset) / scale);
    }
}

template <>
void Interleave<float>(const uint8_t* const* planes, bool planar, size_t n, size_t c, double, double,
                       float* out)
{
    if (!planar) {
        std::memcpy(out, planes[0], n * c * sizeof(float));
        return;
    }
    for (size_t ch = 0; ch < c; ++ch) {
        const float* in = reinterpret_cast<const float*>(planes[ch]);
        for (size_t i = 0; i < n; ++i) out[i * c + ch] = in[i];
    }
}

// A frame's samples, in any of FFmpeg's formats, as interleaved floats; false
// for a format it has added since.
bool ToFloats(const AVFrame& frame, AVSampleFormat format, size_t n, size_t c, float* out)
{
    const uint8_t* const* planes = frame.extended_data;
    const bool planar = av.av_sample_fmt_is_planar(format) != 0;
    switch (av.av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: Interleave<uint8_t>(planes, planar, n, c, 128.0, 128.0, out); return true;
    case AV_SAMPLE_FMT_S16: Interleave<int16_t>(planes, planar, n, c, 32768.0, 0, out); return true;
    case AV_SAMPLE_FMT_S32: Interleave<int32_t>(planes, planar, n, c, 2147483648.0, 0, out); return true;
    case AV_SAMPLE_FMT_S64:
        Interleave<int64_t>(planes, planar, n, c, 9223372036854775808.0, 0, out);
        return true;
    case AV_SAMPLE_FMT_FLT: Interleave<float>(planes, planar, n, c, 1.0, 0, out); return true;
    case AV_SAMPLE_FMT_DBL: Interleave<double>(planes, planar, n, c, 1.0, 0, out); return true;
    default: return false;
    }
}

class FfmpegDecoder : public Decoder {
public:
    explicit FfmpegDecoder(int fd) : source_{fd} {}
    ~FfmpegDecoder() override
    {
        if (frame_ != nullptr) av.av_frame_free(&frame_);
        if (packet_ != nullptr) av.av_packet_free(&packet_);
        if (codec_ != nullptr) av.avcodec_free_context(&codec_);
        if (format_ != nullptr) av.avformat_close_input(&format_);
        if (io_ != nullptr) {
            av.av_free(io_->buffer);
            av.avio_context_free(&io_);
        }
    }

    // Opens the file and its best audio stream's decoder; false, with problem
    // set, when it cannot.
    bool open(const std::string& name, RecordingInfo& info, std::string& problem, bool* noAudio, bool* known)
    {
        ClearFfmpegLog();
        auto* buffer = static_cast<unsigned char*>(av.av_malloc(IO_BUFFER));
        if (buffer != nullptr)
            io_ = av.avio_alloc_context(buffer, IO_BUFFER, 0, &source_, ReadSource, nullptr, SeekSource);
        if (io_ == nullptr) {
            av.av_free(buffer);
            problem = std::strerror(ENOMEM);
            return false;
        }
        format_ = av.avformat_alloc_context();
        if (format_ == nullptr) {
            problem = std::strerror(ENOMEM);
            return false;
        }
        // The I/O context stays ours to free, even where the open fails before
        // taking it.
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        format_->io_open = RefuseOpen;
        // No name: the demuxer is chosen by the content alone.
        const AVInputFormat* demuxer = nullptr;
        int err = av.av_probe_input_buffer2(io_, &demuxer, "", nullptr, 0, 0);
        if (err < 0 || demuxer == nullptr) {
            problem = Unreadable(err < 0 ? err : AVERROR_INVALIDDATA);
            return false;
        }
        if (known != nullptr) *known = true;
        err = av.avformat_open_input(&format_, "", demuxer, nullptr);
        if (err < 0) {
            // On failure the context is freed, and format_ with it.
            problem = Unreadable(err);
            return false;
        }
        err = av.avformat_find_stream_info(format_, nullptr);
        if (err < 0) {
            problem = Unreadable(err);
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream_ = av.av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ == AVERROR_STREAM_NOT_FOUND) {
            problem = "has no audio stream";
            if (noAudio != nullptr) *noAudio = true;
            return false;
        }
        if (stream_ < 0 || decoder == nullptr) {
            const AVStream* any = nullptr;
            for (unsigned i = 0; i < format_->nb_streams && any == nullptr; ++i)
                if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    any = format_->streams[i];
            problem = std::string("its sound's codec (") +
                      (any != nullptr ? av.avcodec_get_name(any->codecpar->codec_id) : "unknown") +
                      ") is not one this program decodes";
            return false;
        }
        // Only the sound's packets are read from the file: the demuxer skips the rest.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
        const AVStream* stream = format_->streams[stream_];
        codec_ = av.avcodec_alloc_context3(decoder);
        if (codec_ == nullptr || av.avcodec_parameters_to_context(codec_, stream->codecpar) < 0) {
            problem = std::strerror(ENOMEM);
            return false;
        }
        // One thread, so that the decoder's output never depends on how its work
        // was split.
        codec_->thread_count = 1;
        codec_->thread_type = 0;
        if ((err = av.avcodec_open2(codec_, decoder, nullptr)) < 0) {
            problem = "cannot be decoded: " + Why(err);
            return false;
        }
        packet_ = av.av_packet_alloc();
        frame_ = av.av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr) {
            problem = std::strerror(ENOMEM);
            return false;
        }
        rate_ = codec_->sample_rate > 0 ? codec_->sample_rate : stream->codecpar->sample_rate;
        channels_ = codec_->ch_layout.nb_channels > 0 ? codec_->ch_layout.nb_channels
                                                      : stream->codecpar->ch_layout.nb_channels;
        if (rate_ <= 0 || channels_ <= 0) {
            problem = "has no sound in it";
            return false;
        }
        info.rate = rate_;
        info.channels = channels_;
        info.exact = false;
        info.frames = Frames(stream->duration, stream->time_base);
        if (info.frames < 0) info.frames = Frames(format_->duration, AVRational{1, AV_TIME_BASE});
        // An MP4's index gives each track's own length, which a whole file's
        // sound reaches; other containers' lengths may be the picture's, or guessed.
        if (std::strncmp(format_->iformat->name, "mov,", 4) == 0)
            declared_ = Frames(stream->duration, stream->time_base);
        const std::string container = ContainerName(format_->iformat->name, name);
        const std::string codecName = av.avcodec_get_name(stream->codecpar->codec_id);
        info.format = container == codecName ? container : container + " (" + codecName + ")";
        return true;
    }

    long read(float* to, size_t frames) override
    {
        size_t given = 0;
        while (given < frames) {
            if (pendingAt_ < pending_.size()) {
                const size_t take = std::min(frames - given, (pending_.size() - pendingAt_) / channels_);
                std::memcpy(to + given * channels_, pending_.data() + pendingAt_,
                            take * channels_ * sizeof(float));
                pendingAt_ += take * channels_;
                given += take;
                given_ += static_cast<int64_t>(take);
                continue;
            }
            if (ended_) break;
            if (!decodeMore()) return -1;
        }
        return static_cast<long>(given);
    }

    int64_t countToEnd() override
    {
        int64_t frames =
            static_cast<int64_t>((pending_.size() - pendingAt_) / static_cast<size_t>(channels_));
        pending_.clear();
        pendingAt_ = 0;
        given_ += frames;
        while (!ended_) {
            if (!decodeMore(true)) return -1;
            frames += counted_;
            given_ += counted_;
        }
        return frames;
    }

    const std::string& problem() const override { return problem_; }

    std::string title() override
    {
        const AVDictionaryEntry* e = av.av_dict_get(format_->metadata, "title", nullptr, 0);
        if (e == nullptr) e = av.av_dict_get(format_->streams[stream_]->metadata, "title", nullptr, 0);
        return e != nullptr && e->value != nullptr ? e->value : "";
    }

private:
    // A length in ticks of base as frames at the sound's rate; -1 where there is none.
    int64_t Frames(int64_t ticks, AVRational base) const
    {
        if (ticks == AV_NOPTS_VALUE || ticks <= 0 || base.num <= 0 || base.den <= 0) return -1;
        const double frames = static_cast<double>(ticks) * base.num / base.den * rate_;
        return frames < 9.0e18 ? static_cast<int64_t>(frames) : -1;
    }

    std::string Why(int err) const
    {
        const std::string& logged = LastFfmpegLog();
        return logged.empty() ? FfmpegError(err) : logged;
    }
    std::string Unreadable(int err) const
    {
        return "is not a recording this program reads (" + Why(err) + ")";
    }

    // The next decoded frame into pending_ (or only its length into counted_);
    // false, with problem_ set, on a failure.
    bool decodeMore(bool counting = false)
    {
        pending_.clear();
        pendingAt_ = 0;
        counted_ = 0;
        for (;;) {
            int err = av.avcodec_receive_frame(codec_, frame_);
            if (err == 0) return takeFrame(counting);
            if (err == AVERROR_EOF) {
                ended_ = true;
                return checkLength();
            }
            if (err != AVERROR(EAGAIN)) return fail("cannot be decoded: ", err);
            if (draining_) {
                ended_ = true;
                return checkLength();
            }
            err = av.av_read_frame(format_, packet_);
            if (err == AVERROR_EOF) {
                draining_ = true;
                err = av.avcodec_send_packet(codec_, nullptr);
                if (err < 0 && err != AVERROR_EOF) return fail("cannot be decoded: ", err);
                continue;
            }
            if (err < 0) return fail("cannot be read to its end: ", err);
            if (packet_->stream_index == stream_) err = av.avcodec_send_packet(codec_, packet_);
            av.av_packet_unref(packet_);
            if (err < 0 && err != AVERROR(EAGAIN)) return fail("cannot be decoded: ", err);
        }
    }

    // The frame in pending_, as floats unless only counted.
    bool takeFrame(bool counting = false)
    {
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const int channels = frame_->ch_layout.nb_channels;
        if (frame_->sample_rate != rate_ || channels != channels_) {
            av.av_frame_unref(frame_);
            problem_ = "changes its sample rate or its channels partway, which is not converted";
            return false;
        }
        const size_t n = static_cast<size_t>(frame_->nb_samples);
        const size_t c = static_cast<size_t>(channels);
        if (counting) {
            counted_ = static_cast<int64_t>(n);
            av.av_frame_unref(frame_);
            return true;
        }
        pending_.resize(n * c);
        const bool known = ToFloats(*frame_, format, n, c, pending_.data());
        av.av_frame_unref(frame_);
        if (!known) problem_ = "cannot be decoded: a sample format this program does not know";
        return known;
    }

    // A file cut short at a packet's end ends early without a decoding error: the
    // length its container gives tells it.  Encoders' delays and padding, and
    // durations rounded to the container's ticks, make a whole file's sound
    // differ from that length by far less than the margin.
    bool checkLength()
    {
        if (declared_ <= 0) return true;
        const int64_t had = given_;
        const int64_t margin = std::max<int64_t>(rate_ / 10, declared_ / 50);
        if (had + margin >= declared_) return true;
        problem_ = "ended before the length its container gives: it may be cut short";
        return false;
    }

    bool fail(const char* what, int err)
    {
        problem_ = what + Why(err);
        return false;
    }

    Source source_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    int64_t declared_ = -1;
    int64_t given_ = 0;
    int64_t counted_ = 0;
    std::vector<float> pending_;
    size_t pendingAt_ = 0;
    bool draining_ = false;
    bool ended_ = false;
    std::string problem_;
};

}  // namespace

Recording OpenWithFfmpeg(int fd, const std::string& name, RecordingInfo& info, std::string& problem,
                         bool* noAudio, bool* known)
{
    if (!OpenFfmpegLibraries(problem)) {
        if (known != nullptr) *known = true;  // its reason is the one to give
        return nullptr;
    }
    auto decoder = std::make_unique<FfmpegDecoder>(fd);
    if (!decoder->open(name, info, problem, noAudio, known)) return nullptr;
    return decoder;
}
