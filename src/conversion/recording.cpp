// Which decoder reads a recording: libsndfile, then FFmpeg's libraries.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "conversion/decoder.h"
#include "platform/fileio.h"

namespace {

// A decoder with the descriptor it reads, closed after it.
class OwnedFile : public Decoder {
public:
    OwnedFile(Recording inner, int fd) : inner_(std::move(inner)), fd_(fd) {}
    ~OwnedFile() override
    {
        inner_.reset();
        close(fd_);
    }
    long read(float* to, size_t frames) override { return inner_->read(to, frames); }
    int64_t countToEnd() override { return inner_->countToEnd(); }
    const std::string& problem() const override { return inner_->problem(); }
    std::string title() override { return inner_->title(); }

private:
    Recording inner_;
    int fd_;
};

}  // namespace

Recording OpenRecordingAt(int fd, const std::string& name, RecordingInfo& info, std::string& problem,
                          bool* noAudio)
{
    if (Recording r = OpenWithSndfile(fd, info, problem)) return r;
    // libsndfile's reason stands for a file that FFmpeg does not know either.
    std::string why;
    bool known = false;
    if (Recording r = OpenWithFfmpeg(fd, name, info, why, noAudio, &known)) return r;
    if (known) problem = why;
    return nullptr;
}

Recording OpenRecording(const std::string& path, RecordingInfo& info, std::string& problem)
{
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    Recording r = OpenRecordingAt(fd, path, info, problem);
    if (!r) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<OwnedFile>(std::move(r), fd);
}
