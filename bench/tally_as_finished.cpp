// The tally as it was before a batch's lines came in input order: each line told
// the moment its item finishes.  Linked ahead of the companion's library into
// bench/brindlox-cli-as-finished, so that `make bench` can set the ordered tally
// against it in the same run.
#include "cli/tally.h"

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

void Tally::done(size_t, Outcome told)
{
    if (told.ok)
        ++ok_;
    else
        ++failed_;
    tell(told);
    progress_.update(ok_ + failed_, failed_);
}

int Tally::end(const std::function<size_t()>& sync, bool summary, int stoppedBy)
{
    progress_.clear();
    const size_t unsynced = sync();
    if (summary)
        ReportSummary(std::to_string(ok_) + " " + verb_ + ", " + std::to_string(failed_) + " failed" +
                          (unsynced == 0 ? "" : ", " + std::to_string(unsynced) + " folders not synced"),
                      quiet_);
    if (stoppedBy != 0) EndBySignal(stoppedBy);
    return failed_ == 0 && unsynced == 0 ? 0 : 1;
}
