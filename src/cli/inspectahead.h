// info's inputs with their facts, opened and read a run at a time before the
// facts of each are made.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cli/inputs.h"
#include "conversion/conversion.h"

class InspectAhead {
public:
    explicit InspectAhead(InputList::Reader& reader);
    ~InspectAhead();
    InspectAhead(const InspectAhead&) = delete;
    InspectAhead& operator=(const InspectAhead&) = delete;

    // The next input, in the reader's order.  A resolved input comes with its
    // facts, as InspectFileAt or InspectFile makes them; an unresolved one with
    // none, and no input after it is read from the reader until the next call,
    // so that the command may enter it as a folder first.  Both are the run's
    // own, the caller's to change, until the next call.
    bool next(Input*& input, FileFacts*& facts);

private:
    struct Slot {
        Input input;
        int fd = -1;
        long got = 0;  // what the first read brought, or -1
        int err = 0;   // the open's or the first read's errno
        FileFacts facts;
    };
    void closeAll();
    void fill();

    InputList::Reader& reader_;
    std::vector<Slot> slots_;
    std::unique_ptr<char[]> first_;  // each slot's first bytes
    size_t count_ = 0;               // slots filled
    size_t taken_ = 0;               // of them, given out
};
