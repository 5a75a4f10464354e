// A batch's outcomes counted and told: the progress line moved as each item
// finishes, and its line (a success's note, a failure) told in input order, so
// that what a batch prints does not depend on which worker finished first.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/report.h"

class Tally {
public:
    // failed: the inputs that failed before the batch began (while gathered);
    // quiet: no progress line, no notes, no summary.
    Tally(size_t total, const char* verb, size_t failed, bool quiet);
    // Item i is done: told.ok, or a failure to tell as
    // "told.path: told.message"; a success's message is its note, if any.  Held
    // until every item before i has been told, or until end().
    void done(size_t i, Outcome told);
    // The progress line off, the lines still held told in order (those of items
    // after one never done), then sync (the output folders; the number that
    // failed), the summary "N VERB, M failed" (", K folders not synced" when one
    // failed) when summary holds, and a stopping signal raised again.  The exit
    // status: 0 when nothing failed.
    int end(const std::function<size_t()>& sync, bool summary, int stoppedBy);

private:
    void tell(const Outcome& told);

    Progress progress_;
    const char* verb_;
    bool quiet_;
    size_t ok_ = 0, failed_;
    size_t next_ = 0;                 // the first item not told yet
    std::vector<bool> finished_;      // items done, as far as the last that came early
    std::map<size_t, Outcome> held_;  // their lines
};
