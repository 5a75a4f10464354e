// convert: recordings of any kind libsndfile reads written as WAV files that Load
// WAV accepts.  Inputs, names, workers, progress and the summary are extract's;
// as there, the output names are planned first, in order, so that a name two
// inputs would write is an error for the second whatever order workers finish in.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/conversion.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "platform/core/fileio.h"

namespace {

struct Job {
    std::string input;
    std::string wav;
    std::optional<Outcome> plan;  // a failure found while planning
};

Outcome Fail(const std::string& path, const std::string& message) { return Outcome{false, path, message}; }

// A recording's own title tag (its bytes as stored, UTF-8 in the usual tags) made
// fit for a file name: '/' and control characters become '_', and so does a
// leading '.', so that it never names a hidden file, "." or "..".  Its stem
// when it has none.
std::string TitleOf(const std::string& path, const std::string& stem)
{
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) return stem;
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr) {
        close(fd);
        return stem;
    }
    const char* title = sf_get_string(f, SF_STR_TITLE);
    std::string name = title != nullptr ? title : "";
    sf_close(f);
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    if (!name.empty() && name[0] == '.') name[0] = '_';
    return name.empty() ? stem : name;
}

}  // namespace

std::string LoudnessLine(const std::string& path, const LoudnessFigures& f)
{
    char line[160];
    std::snprintf(line, sizeof line, ": %.1f LUFS, %.1f dBTP -> %.1f LUFS, %.1f dBTP", f.loudnessBefore,
                  f.peakBefore, f.loudnessAfter, f.peakAfter);
    return path + line;
}

Outcome ConvertOne(const std::string& input, const std::string& output, const ConvertSettings& settings,
                   bool force)
{
    if (SameFile(input, output)) return Fail(output, "is the input itself");
    if (const std::string refused = RefuseOutput(output, force); !refused.empty())
        return Fail(output, refused);
    Conversion conversion;
    std::string problem;
    if (!conversion.open(input, settings, problem)) return Fail(input, problem);
    bool inputFailed = false;
    const bool saved = SaveMade(
        output, conversion.outputSize(),
        [&](const std::function<bool(const char*, size_t)>& put, std::string& why) {
            // A failure of put is the output's; any other, the input's.
            bool putFailed = false;
            const bool ok = conversion.write(
                [&](const char* data, size_t size) {
                    if (put(data, size)) return true;
                    putFailed = true;
                    return false;
                },
                why);
            inputFailed = !ok && !putFailed;
            return ok;
        },
        problem);
    if (!saved) return Fail(inputFailed ? input : output, problem);
    Outcome done;
    if (conversion.loudness()) done.message = LoudnessLine(input, *conversion.loudness());
    return done;
}

int RunConvert(const ConvertOptions& options)
{
    size_t failed = 0;
    std::vector<std::string> inputs;
    InputOptions collect = options.inputs;
    collect.recordings = true;
    CollectInputs(options.args, collect, inputs, failed);
    const bool batch = inputs.size() + failed != 1;

    struct stat st;
    if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ReportError(options.dir,
                    stat(options.dir.c_str(), &st) != 0 ? std::strerror(errno) : "is not a folder");
        if (batch) ReportSummary("0 converted, " + std::to_string(failed + inputs.size()) + " failed");
        return 1;
    }

    const bool needsTitle = options.name.find("{title}") != std::string::npos;
    std::vector<Job> jobs(inputs.size());
    std::map<std::string, std::string> writer;  // output name -> the input that writes it
    for (size_t i = 0; i < inputs.size(); ++i) {
        Job& job = jobs[i];
        job.input = inputs[i];
        const std::string stem = StemOf(job.input);
        const std::string title = needsTitle ? TitleOf(job.input, stem) : std::string();
        job.wav = InDir(options.dir, Expand(options.name, stem, needsTitle ? &title : nullptr));
        const auto [it, fresh] = writer.emplace(job.wav, job.input);
        if (!fresh) job.plan = Fail(job.input, "would write " + job.wav + ", as " + it->second + " does");
    }

    const int jobsWanted = options.jobs > 0 ? options.jobs : ProcessorCount();
    Progress progress(jobs.size(), "converted");
    size_t converted = 0;
    const int stoppedBy = RunBatch(
        jobs.size(), jobsWanted,
        [&](size_t i) {
            return jobs[i].plan ? *jobs[i].plan
                                : ConvertOne(jobs[i].input, jobs[i].wav, options.settings, options.force);
        },
        [&](size_t i, const Outcome& o) {
            if (o.ok) {
                ++converted;
                if (!o.message.empty()) ReportNote(o.message);
            } else {
                ++failed;
                ReportError(o.path.empty() ? jobs[i].input : o.path, o.message);
            }
            progress.update(converted + failed, failed);
        });
    progress.clear();
    if (batch) ReportSummary(std::to_string(converted) + " converted, " + std::to_string(failed) + " failed");
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    return failed == 0 ? 0 : 1;
}
