// One runner for extract, convert and make --from (and any batch command to come).
#include "cli/runner.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/names.h"
#include "cli/outputs.h"
#include "cli/report.h"
#include "cli/tally.h"

namespace {

// The number of processors this process may run on: -j's default.
int ProcessorCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// Places 0 to count - 1 by length, the longest first; equals keep input order.
std::vector<uint64_t> LongestFirst(std::vector<std::pair<uint64_t, uint64_t>> lengths)
{
    std::stable_sort(lengths.begin(), lengths.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uint64_t> order(lengths.size());
    for (size_t k = 0; k < lengths.size(); ++k) order[k] = lengths[k].second;
    return order;
}

}  // namespace

const Input& InputsInOrder::at(size_t i)
{
    if (i == last_) return input_;
    if (i == inOrder_ && reader_.next(input_))
        ++inOrder_;
    else
        input_ = list_.at(i);
    last_ = i;
    return input_;
}

int RunBatchCommand(const BatchCommand& c)
{
    // A folder that is missing is made with the first output; one that cannot be
    // a folder fails every input at once.
    struct stat st;
    if (c.dir.empty() || (stat(c.dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
        ReportError(c.dir, c.dir.empty() ? std::strerror(ENOENT) : "is not a folder");
        if (c.summary)
            ReportSummary(std::string("0 ") + c.verb + ", " + std::to_string(c.failed + c.count) + " failed",
                          c.quiet);
        return 1;
    }

    const int jobs = c.jobs > 0 ? c.jobs : ProcessorCount();
    // The order matters only where some inputs wait for a worker.
    const bool longestFirst = c.length && jobs > 1 && c.count > static_cast<size_t>(jobs);
    std::vector<std::pair<uint64_t, uint64_t>> lengths;
    if (longestFirst) lengths.reserve(c.count);
    FolderSync folders;  // the folders written into, each synced once after the batch
    const std::vector<uint64_t> plan = PlanNames(c.count, [&](size_t i, std::string& name) {
        const bool named = c.name(i, name);
        if (longestFirst && i == lengths.size()) lengths.emplace_back(c.length(i), i);
        if (named) folders.note(name);
        return named;
    });
    const std::vector<uint64_t> order =
        longestFirst ? LongestFirst(std::move(lengths)) : std::vector<uint64_t>();

    Tally tally(c.count, c.verb, c.failed, c.quiet);
    const int stoppedBy = RunBatch(
        c.count, jobs, longestFirst ? &order : nullptr,
        [&](size_t i) {
            if (plan[i] == 0) return c.work(i);
            std::string name;
            c.name(i, name);
            return Failure("", "would write " + name + ", as " + c.who(plan[i] - 1) + " does");
        },
        [&](size_t i, const Outcome& o) { tally.done(i, o.ok ? o : c.line(i, o)); });
    return tally.end([&] { return folders.finish(); }, c.summary, stoppedBy);
}
