// convert: recordings of any kind libsndfile reads written as WAV files that Load
// WAV accepts.  Inputs, names, workers, progress and the summary are extract's;
// as there, the output names are planned first, in order, so that a name two
// inputs would write is an error for the second whatever order workers finish in.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/backend.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/conversion.h"
#include "cli/convert.h"
#include "cli/inputs.h"
#include "cli/names.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "platform/fileio.h"
#include "sound/sound.h"

namespace {

// Converts recordings to WAV files from the command line. AddConvertOptions binds each option to a
// field of given, and RunConvert turns them into ConvertSettings, collects the inputs and plans
// one Job for each. RunBatch then runs the jobs: one with a planned failure returns it unchanged,
// and the others go through ConvertOne, which opens the input, writes the output and returns an
// Outcome. A second callback counts the outcomes and reports errors and loudness notes. The exit
// status is 0 only when nothing failed, the collecting of inputs included.
struct ConvertOptions {
    std::string dir = ".";
    std::string name = "{stem}.wav";
    std::string rate = "auto";
    bool mono = false;
    double loudness = 0;
    bool force = false;
    int jobs = 0;  // 0: one per processor
    InputOptions inputs;
    std::vector<std::string> args;
};
// The options hold references to these fields, so they must outlive the parse. The unnamed
// namespace keeps this object apart from extract's of the same name.
ConvertOptions given;  // filled in by the parse

// One input and its planned output. When plan is set, its failure is the job's result and
// ConvertOne is not called, so nothing is written for it.
struct Job {
    std::string input;
    std::string wav;
    std::optional<Outcome> plan;  // a failure found while planning
};

// A recording's own title tag (its bytes as stored, UTF-8 in the usual tags) made
// fit for a file name: '/' and control characters become '_', and so does a
// leading '.', so that it never names a hidden file, "." or "..".  Its stem
// when it has none.
std::string TitleOf(const std::string& path, const std::string& stem)
{
    // A file that cannot be opened gets its stem here, not an error: ConvertOne opens it again and
    // reports what is wrong.
    const int fd = OpenForReading(path.c_str());
    if (fd < 0) return stem;
    SF_INFO info{};
    // SF_TRUE hands the descriptor to libsndfile, so sf_close below closes it too.
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr) {
        close(fd);
        return stem;
    }
    // The text belongs to the open SNDFILE, so it is copied into name before sf_close.
    const char* title = sf_get_string(f, SF_STR_TITLE);
    std::string name = title != nullptr ? title : "";
    sf_close(f);
    // The cast keeps bytes of 0x80 and more, as UTF-8 text has, from being negative where char is
    // signed and so passing for control characters. "AC/DC" becomes "AC_DC".
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    // Only the first byte matters: ".." becomes "_.", which is an ordinary name.
    if (!name.empty() && name[0] == '.') name[0] = '_';
    return name.empty() ? stem : name;
}

}  // namespace

// Gives a line such as "a.wav: -23.0 LUFS, -3.1 dBTP -> -16.0 LUFS, -1.0 dBTP". Only the figures
// go through the fixed buffer; the path is joined outside it, so a long one is not cut.
std::string LoudnessLine(const std::string& path, const LoudnessFigures& f)
{
    char line[160];
    std::snprintf(line, sizeof line, ": %.1f LUFS, %.1f dBTP -> %.1f LUFS, %.1f dBTP", f.loudnessBefore,
                  f.peakBefore, f.loudnessAfter, f.peakAfter);
    return path + line;
}

// The checks run before the output is touched, and the Outcome's path tells which side failed: the
// input for opening and reading, the output for refusal and writing.
Outcome ConvertOne(const std::string& input, const std::string& output, const ConvertSettings& settings,
                   bool force)
{
    // Tested whatever force says, because replacing the output would otherwise replace the
    // recording being read.
    if (SameFile(input, output)) return Failure(output, "is the input itself");
    if (const std::string refused = RefuseOutput(output, force); !refused.empty())
        return Failure(output, refused);
    Conversion conversion;
    std::string problem;
    // Opened before WriteSafely, which needs outputSize, and so that an unreadable input creates
    // no output.
    if (!conversion.open(input, settings, problem)) return Failure(input, problem);
    // Set inside the callback and read after it: WriteSafely returns only an error number, which
    // cannot tell a bad input from a bad output.
    bool inputFailed = false;
    const int err = WriteSafely(output.c_str(), static_cast<int64_t>(conversion.outputSize()), [&](int fd) {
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
            // A failure to read need not set errno, so it is given a value here. The user sees
            // problem instead of this error's text.
            errno = EIO;
        }
        return ok ? TRUE : FALSE;
    });
    // Must come before the test of err, which would blame the output for a fault of the input.
    if (inputFailed) return Failure(input, problem);
    if (err != 0) return Failure(output, std::strerror(err));
    Outcome done;
    // The figures are there only for some conversions; without them the message stays empty and no
    // note is printed.
    if (conversion.loudness()) done.message = LoudnessLine(input, *conversion.loudness());
    return done;
}

// Nothing is read here; CLI11 fills the fields when it parses. The checks refuse bad values at
// that point, which RunConvert relies on.
void AddConvertOptions(CLI::App& command)
{
    command.add_option("-o,--output", given.dir, "folder to write into (default: the current folder)")
        ->type_name("DIR");
    command
        .add_option("--name", given.name,
                    "output name; {stem} and {title} are filled in (default: {stem}.wav)")
        ->type_name("TEMPLATE");
    command.add_option("--rate", given.rate, "sampling rate to write (default: auto)")
        ->type_name("auto|11025|22050|44100")
        ->check(CLI::IsMember({"auto", "11025", "22050", "44100"}));
    command.add_flag("--mono", given.mono, "average the channels into one");
    command.add_option("--loudness", given.loudness, "bring the integrated loudness to LUFS")
        ->type_name("LUFS")
        ->check(CLI::Range(-70.0, 0.0));
    command.add_flag("--force", given.force, "replace outputs that exist");
    command.add_option("-j,--jobs", given.jobs, "files worked on at once (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    command.add_flag("-r,--recursive", given.inputs.recursive, "take the recordings of subfolders too");
    CLI::Option* filesFrom = command
                                 .add_option("--files-from", given.inputs.filesFrom,
                                             "read more paths from LIST, one a line ('-': standard input)")
                                 ->type_name("LIST");
    // With needs, the flag is refused unless --files-from is given as well.
    command
        .add_flag("-0,--null", given.inputs.nulSeparated, "the paths of LIST end with NUL, not a line break")
        ->needs(filesFrom);
    command.add_option("INPUT", given.args, "recordings, or folders of them");
}

int RunConvert(const CLI::App& command, CliBackend&)
{
    if (command.count("INPUT") == 0 && command.count("--files-from") == 0)
        return UsageError("INPUT or --files-from is required", command);
    if (const std::string problem = CheckNameTemplate(given.name); !problem.empty())
        return UsageError(problem, command);
    const ConvertOptions& options = given;
    ConvertSettings settings;
    // std::stoi cannot throw here, since IsMember let through only "auto" and three plain numbers.
    if (options.rate != "auto") settings.rate = std::stoi(options.rate);
    settings.mono = options.mono;
    // Asks whether the option was given, not its value: 0 is the field's default and also a
    // loudness the range allows.
    if (command.count("--loudness") != 0) settings.loudness = options.loudness;

    size_t failed = 0;
    std::vector<std::string> inputs;
    InputOptions collect = options.inputs;
    // Set on a copy, so that given stays as parsed.
    collect.recordings = true;
    CollectInputs(options.args, collect, inputs, failed);
    // One input in all, good or bad, gets no summary line. None at all counts as a batch: an empty
    // folder gives "0 converted, 0 failed".
    const bool batch = inputs.size() + failed != 1;

    struct stat st;
    if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ReportError(options.dir,
                    stat(options.dir.c_str(), &st) != 0 ? std::strerror(errno) : "is not a folder");
        // No job is run, so the inputs found are counted as failed along with those that could not
        // be collected.
        if (batch) ReportSummary("0 converted, " + std::to_string(failed + inputs.size()) + " failed");
        return 1;
    }

    // Reading a title opens the recording, so it is done only when the template asks for one.
    const bool needsTitle = options.name.find("{title}") != std::string::npos;
    std::vector<Job> jobs(inputs.size());
    std::map<std::string, std::string> writer;  // output name -> the input that writes it
    for (size_t i = 0; i < inputs.size(); ++i) {
        Job& job = jobs[i];
        job.input = inputs[i];
        const std::string stem = StemOf(job.input);
        const std::string title = needsTitle ? TitleOf(job.input, stem) : std::string();
        job.wav = InDir(options.dir, Expand(options.name, stem, needsTitle ? &title : nullptr));
        // emplace keeps the first entry. If two inputs both give hit.wav, the first still writes
        // it, and the second gets a failure naming the first.
        const auto [it, fresh] = writer.emplace(job.wav, job.input);
        if (!fresh) job.plan = Failure(job.input, "would write " + job.wav + ", as " + it->second + " does");
    }

    const int jobsWanted = options.jobs > 0 ? options.jobs : ProcessorCount();
    Progress progress(jobs.size(), "converted");
    size_t converted = 0;
    const int stoppedBy = RunBatch(
        jobs.size(), jobsWanted,
        [&](size_t i) {
            return jobs[i].plan ? *jobs[i].plan
                                : ConvertOne(jobs[i].input, jobs[i].wav, settings, options.force);
        },
        [&](size_t i, const Outcome& o) {
            if (o.ok) {
                ++converted;
                if (!o.message.empty()) ReportNote(o.message);
            } else {
                // Continues the count that CollectInputs began, so the summary and exit status
                // cover both.
                ++failed;
                ReportError(o.path.empty() ? jobs[i].input : o.path, o.message);
            }
            progress.update(converted + failed, failed);
        });
    progress.clear();
    if (batch) ReportSummary(std::to_string(converted) + " converted, " + std::to_string(failed) + " failed");
    // Comes last, after the progress is cleared and the summary printed.
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    return failed == 0 ? 0 : 1;
}
