// The skeleton every batch command shares, in one place: the output folder's
// check, the plan of the outputs' names in input order (and the folders they go
// in, synced once at the end), the batch in workers, and the tally told in input
// order.  A command gives only what is its own, as a row of its parts: the name
// it gives an input and the work on one; its options stay in its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/batch.h"
#include "cli/inputs.h"

struct BatchCommand {
    const char* verb = "";  // "converted": the progress line's and the summary's
    std::string dir;        // the output folder, made with the first output if missing
    size_t count = 0;       // the inputs, 0 to count - 1
    size_t failed = 0;      // inputs that failed while gathered
    bool summary = true;    // the batch ends with "N VERB, M failed"
    bool quiet = false;     // -q: no progress line, no notes, no summary
    int jobs = 0;           // 0: one per processor

    // The output input i writes, the name no two inputs may share (any other
    // output of it lies beside this one); false when it has none, and its work
    // then tells why.  Called for each input in order before the batch, again for
    // the few whose names' hashes meet, and in a worker for an input that would
    // write an earlier one's name.
    std::function<bool(size_t i, std::string& name)> name;
    // Where given, how long input i takes (its size will do): with more than one
    // worker the longest are handed out first, so that none starts last and sets
    // the end.  Asked in the plan's pass, right after name.
    std::function<uint64_t(size_t i)> length = nullptr;
    // How input j is named in the failure of a later one that would write its
    // name: "would write NAME, as WHO does".
    std::function<std::string(size_t j)> who;
    // The work on input i, in a worker, once the plan found its name its own.
    std::function<Outcome(size_t i)> work;
    // Input i's failure as its line tells it: "PATH: MESSAGE".
    std::function<Outcome(size_t i, const Outcome& failure)> line;
};

// Runs the batch command: its exit status (0 when every input succeeded).
int RunBatchCommand(const BatchCommand& command);

// Input i of list: read in one pass while the calls come in order (the plan's
// first pass), by its place otherwise; the last one is kept for a second call.
class InputsInOrder {
public:
    explicit InputsInOrder(const InputList& list) : list_(list), reader_(list) {}
    const Input& at(size_t i);

private:
    const InputList& list_;
    InputList::Reader reader_;
    size_t inOrder_ = 0;
    size_t last_ = SIZE_MAX;
    Input input_;
};
