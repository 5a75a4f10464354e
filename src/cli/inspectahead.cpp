// The system's work for a file (its open, its first read, its close) and the
// command's (its facts, its line) each touch much memory of their own.  Done a
// run of files at a time, each finds more of what it needs still in the
// processor's caches than when they take turns file by file.
#include "cli/inspectahead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// How many files are open at once: a run of 64, or fewer where the process may
// open few files, leaving most of them to the folders a list keeps and to the
// decoders.
size_t RunLength()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 64;
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur / 8), 1, 64);
}

}  // namespace

InspectAhead::InspectAhead(InputList::Reader& reader)
    : reader_(reader), slots_(RunLength()), first_(new char[slots_.size() * INSPECT_FIRST_BYTES])
{
}

InspectAhead::~InspectAhead() { closeAll(); }

void InspectAhead::closeAll()
{
    for (size_t i = 0; i < count_; ++i)
        if (slots_[i].fd >= 0) close(slots_[i].fd);
    count_ = taken_ = 0;
}

void InspectAhead::fill()
{
    closeAll();
    while (count_ < slots_.size()) {
        Slot& slot = slots_[count_];
        if (!reader_.next(slot.input)) break;
        char* first = first_.get() + count_ * INSPECT_FIRST_BYTES;
        ++count_;
        slot.fd = -1;
        // An unresolved input is the command's own to open: it may be a folder.
        if (slot.input.unresolved) break;
        // Opened at once, while the folder the reader found it in is open.
        slot.fd = slot.input.folder >= 0 ? OpenToInspectAt(slot.input.folder, slot.input.nameInFolder())
                                         : OpenToInspect(slot.input.path);
        slot.err = errno;
        if (slot.fd < 0) continue;
        slot.got = ReadToInspect(slot.fd, first);
        slot.err = slot.got < 0 ? errno : 0;
    }
    // Then the facts of the whole run, before any of its lines is written.
    for (size_t i = 0; i < count_; ++i) {
        Slot& slot = slots_[i];
        slot.facts = FileFacts();
        if (slot.input.unresolved) {
            // Nothing known of it yet.
        } else if (slot.fd < 0) {
            slot.facts.error = std::strerror(slot.err);
        } else {
            const char* name = slot.input.folder >= 0 ? slot.input.nameInFolder() : slot.input.path.c_str();
            InspectRead(slot.fd, first_.get() + i * INSPECT_FIRST_BYTES, slot.got, slot.err, name,
                        slot.facts);
        }
    }
}

bool InspectAhead::next(Input*& input, FileFacts*& facts)
{
    if (taken_ == count_) fill();
    if (taken_ == count_) return false;
    // Lent, not copied: each file is closed with the rest of its run, before
    // the next is opened, and its slot refilled only then.
    Slot& slot = slots_[taken_++];
    input = &slot.input;
    facts = &slot.facts;
    return true;
}
