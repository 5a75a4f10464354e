// Manifests for make --from: one puzzle a row, as CSV (RFC 4180, a header row
// naming the columns) or JSON Lines (an object a line), told apart by content.
// Read as the bytes come, a row at a time: what is held is one row, never the
// manifest, however long it is or whether it ends at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/conversionoptions.h"

struct ManifestRow {
    size_t line = 0;  // where the row starts in the file, from 1
    std::string title;
    std::string quote;
    std::string wav;
    std::string output;   // empty when the row names none
    ClipTexts clip;       // start, length, end, fade_in and fade_out, where given
    std::string problem;  // what is wrong with the row; empty when nothing
};

// The longest a row can be and still be one to make: the longest title and
// quote and two paths (a wav and an output) as long as a path can be, each
// character quoted in the costliest way a manifest has (JSON's \u00XX), with
// room for the names, the clip's times and punctuation.  A longer row is an
// error for that row.
extern const size_t kLongestRow;
// How far a manifest is read for a row to end: past this, with none ended, the
// input is taken to be endless (such as /dev/zero) and read no further.
extern const size_t kEndlessInput;

class ManifestReader {
public:
    // Reads bytes into a buffer: the number read, 0 at the end, -1 with errno set.
    using Source = std::function<ssize_t(char*, size_t)>;
    explicit ManifestReader(Source source);
    ~ManifestReader();
    ManifestReader(const ManifestReader&) = delete;
    ManifestReader& operator=(const ManifestReader&) = delete;

    // Reads the manifest up to its first row: the CSV header, checked.  False,
    // with problem and line set, when the manifest as a whole is unusable (a
    // header without the columns, or none).
    bool start(std::string& problem, size_t& line);
    // The next row, in the manifest's order; false after the last.  A row that
    // cannot be read comes with its problem; an input that cannot be read further
    // (CSV that breaks off, a failed read, an endless input) ends with one.
    bool next(ManifestRow& row);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Reads the rows of a whole manifest's text, UTF-8, as the reader reads them.
// False, with problem set, when the manifest as a whole is unusable, with line
// where that is.
bool ReadManifest(const std::string& text, std::vector<ManifestRow>& rows, std::string& problem,
                  size_t& line);

// Whether name is a path inside a folder that a row may write: relative, with
// no empty, ".", ".." or hidden component.
bool IsNameInside(const std::string& name);
