// convert: recordings of any kind libsndfile reads written as WAV files that Load
// WAV accepts.  Inputs, names, workers, progress and the summary are extract's;
// as there, the output names are planned first, in order, so that a name two
// inputs would write is an error for the second whatever order workers finish in.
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
    AddConversionOptions(command, given.conversion, "");
    command.add_flag("--force", given.force, "replace outputs that exist");
    AddJobsOption(command, given.jobs);
    AddQuietOption(command);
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
    const bool batch = count + failed != 1 || inputs.expanded();

    struct stat st;
    if (options.dir.empty() || (stat(options.dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
        ReportError(options.dir, options.dir.empty() ? std::strerror(ENOENT) : "is not a folder");
        if (batch) ReportSummary("0 converted, " + std::to_string(failed + count) + " failed");
        return 1;
    }

    std::vector<uint64_t> plan;
    FolderSync folders;  // each synced once, after the batch
    {
        InputList::Reader reader(inputs);
        size_t inOrder = 0;
        Input input;
        plan = PlanNames(count, [&](size_t i, std::string& name) {
            // The first pass reads the list in order; the names that meet, by place.
            if (i == inOrder && reader.next(input))
                ++inOrder;
            else
                input = inputs.at(i);
            name = OutputOf(options, input, i, count);
            folders.note(name);
            return true;
        });
    }

    const int jobsWanted = options.jobs > 0 ? options.jobs : ProcessorCount();
    Tally tally(count, "converted", failed);
    const int stoppedBy = RunBatch(
        count, jobsWanted,
        [&](size_t i) {
            const Input input = inputs.at(i);
            const std::string output = OutputOf(options, input, i, count);
            if (plan[i] != 0)
                return Failure(input.path,
                               "would write " + output + ", as " + inputs.at(plan[i] - 1).path + " does");
            return ConvertOne(input.path, output, settings, options.force);
        },
        [&](size_t i, const Outcome& o) {
            if (o.ok)
                tally.succeeded(o.message);
            else
                tally.failed(o.path.empty() ? inputs.at(i).path : o.path, o.message);
        });
    return tally.end([&] { return folders.finish(); }, batch, stoppedBy);
}
