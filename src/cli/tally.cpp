// The tally of a batch: counts at once, lines in input order.  Only the items
// that finish ahead of an earlier one wait here, and of those only the ones with
// a line to tell are kept whole.
#include "cli/tally.h"

#include <utility>

#include "cli/signals.h"

Tally::Tally(size_t total, const char* verb, size_t failed, bool quiet)
    : progress_(total, verb, quiet), verb_(verb), quiet_(quiet), failed_(failed)
{
}

void Tally::tell(const Outcome& told)
{
    if (!told.ok)
        ReportError(told.path, told.message);
    else if (!told.message.empty())
        ReportNote(told.message, quiet_);
}

void Tally::done(size_t i, Outcome told)
{
    if (told.ok)
        ++ok_;
    else
        ++failed_;
    if (i == next_) {
        tell(told);
        // Then those that were waiting for it.
        for (++next_; next_ < finished_.size() && finished_[next_]; ++next_) {
            const auto line = held_.find(next_);
            if (line == held_.end()) continue;
            tell(line->second);
            held_.erase(line);
        }
    } else if (i > next_) {
        // Sized by the items seen, not the total, which may grow as a batch is read.
        if (i >= finished_.size()) finished_.resize(i + 1, false);
        finished_[i] = true;
        if (!told.ok || !told.message.empty()) held_.emplace(i, std::move(told));
    }
    progress_.update(ok_ + failed_, failed_);
}

int Tally::end(const std::function<size_t()>& sync, bool summary, int stoppedBy)
{
    for (const auto& [i, told] : held_) tell(told);
    held_.clear();
    progress_.clear();
    const size_t unsynced = sync();
    if (summary)
        ReportSummary(std::to_string(ok_) + " " + verb_ + ", " + std::to_string(failed_) + " failed" +
                          (unsynced == 0 ? ""
                                         : ", " + std::to_string(unsynced) +
                                               (unsynced == 1 ? " folder" : " folders") + " not synced"),
                      quiet_);
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    return failed_ == 0 && unsynced == 0 ? 0 : 1;
}
