// convert: recordings of any kind libsndfile or FFmpeg's libraries read written
// as WAV files that Load WAV accepts.  Inputs, names, workers, progress and the
// summary are extract's, through the same runner; the longest recordings are
// handed out first.
#include "cli/commands/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/names.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "cli/text.h"
#include "conversion/conversion.h"
#include "platform/fileio.h"
#include "sound/sound.h"

namespace {

struct ConvertOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    ConversionOptions conversion;
    bool force = false;
    bool quiet = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
};
ConvertOptions given;  // filled in by the parse

// A recording's own title tag made fit for a file name (TagForFileName); its stem
// when it has none.
std::string TitleOf(const std::string& path, const std::string& stem)
{
    const std::string title = RecordingTitle(path);
    return title.empty() ? stem : TagForFileName(title);
}

// The output of input number i (0-based) of a batch of count.
std::string OutputOf(const ConvertOptions& options, const Input& input, size_t i, size_t count)
{
    NameFields fields;
    fields.stem = StemOf(input.path);
    fields.dir = input.dir;
    fields.number = i + 1;
    fields.width = NumberWidth(count);
    if (NameNeedsTitle(options.name)) fields.title = TitleOf(input.path, fields.stem);
    const std::string name = ExpandName(options.name, fields);
    const std::string ext = TemplateExtension(options.name);
    const std::string base = options.dir == "." ? name : JoinPath(options.dir, name);
    return base + (ext.empty() ? ".wav" : ext);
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
    if (SameFile(input, output)) return Failure(output, "is the input itself");
    if (const std::string refused = RefuseOutput(output, force); !refused.empty())
        return Failure(output, refused);
    Conversion conversion;
    std::string problem;
    if (!conversion.open(input, settings, problem)) return Failure(input, problem);
    std::string folder;
    if (!MakeFoldersFor(output, folder)) return Failure(folder, PathFailure(errno, folder));
    bool inputFailed = false;
    // Without --force, a file that appeared since the check above is refused too.
    const SaveTarget target = force ? SaveTarget::MayReplace : SaveTarget::MustBeNew;
    const int64_t bytes = static_cast<int64_t>(conversion.outputSize());
    const int err = WriteSafely(output.c_str(), bytes, target, [&](int fd) {
        // A failed write is the output's to tell; any other failure, the input's.
        bool writeFailed = false;
        const bool ok = conversion.write(
            [&](const char* data, size_t size) {
                if (WriteAll(fd, data, static_cast<long>(size)) >= 0) return true;
                writeFailed = true;
                return false;
            },
            problem);
        if (!ok && !writeFailed) {
            inputFailed = true;
            errno = EIO;
        }
        return ok ? TRUE : FALSE;
    });
    if (inputFailed) return Failure(input, problem);
    if (err != 0) return Failure(output, SaveFailure(err, force));
    Outcome done;
    if (conversion.loudness()) done.message = LoudnessLine(input, *conversion.loudness());
    return done;
}

void AddConvertOptions(CLI::App& command)
{
    AddOutputNameOptions(command, given.dir, given.name);
    AddConversionOptions(command, given.conversion);
    command.add_flag("--force", given.force, "replace outputs that exist");
    AddJobsOption(command, given.jobs);
    AddQuietOption(command, given.quiet);
    AddInputOptions(command, given.inputs, "INPUT", "recordings, or folders of them");
}

int RunConvert(const CLI::App& command, CliBackend&)
{
    if (!HasInputs(given.inputs)) return UsageError("INPUT or --files-from is required", command);
    if (const std::string problem = CheckNameTemplate(given.name); !problem.empty())
        return UsageError(problem, command);
    const ConvertOptions& options = given;
    const ConvertSettings settings = SettingsFrom(command, options.conversion);

    size_t failed = 0;
    InputList inputs;
    inputs.gather(options.inputs, IsRecordingName, failed);
    const size_t count = inputs.size();
    InputsInOrder cursor(inputs);
    return RunBatchCommand({
        .verb = "converted",
        .dir = options.dir,
        .count = count,
        .failed = failed,
        .summary = count + failed != 1 || inputs.expanded(),
        .quiet = options.quiet,
        .jobs = options.jobs,
        .name =
            [&](size_t i, std::string& name) {
                name = OutputOf(options, cursor.at(i), i, count);
                return true;
            },
        // A recording's size stands for its length: a stat, where its frames would take an open.
        .length =
            [&](size_t i) {
                struct stat st;
                return stat(cursor.at(i).path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
            },
        .who = [&](size_t j) { return inputs.at(j).path; },
        .work =
            [&](size_t i) {
                const Input input = inputs.at(i);
                return ConvertOne(input.path, OutputOf(options, input, i, count), settings, options.force);
            },
        .line = [&](size_t i,
                    const Outcome& o) { return o.path.empty() ? Failure(inputs.at(i).path, o.message) : o; },
    });
}
