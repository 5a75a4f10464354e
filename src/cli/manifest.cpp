// Reading manifests as the bytes come: CSV with libcsv in its strict mode, fed a
// byte at a time, so that each row's first line is known and a row that grows
// past any row's length is cut off before libcsv holds more of it; JSON Lines
// with nlohmann-json, a line at a time.
#include "cli/manifest.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>

#include "cli/csvlib.h"
#include "platform/core/cp1252.h"
#include "puzzle/puzzle.h"

// Turns the bytes a Source gives into ManifestRow values, one at a time. start() must come first:
// it passes over a byte-order mark, pumps until something is ready and, for CSV, maps the header's
// names to field numbers. Each next() then pumps until a row is queued and hands it out. The first
// byte that is not blank picks the format; from then on the bytes go to that format's parser,
// which queues what it finishes. Trouble travels in the same queue, as an entry with its problem
// set, and so comes out in its place.
const size_t kLongestRow = 6 * ((sizeof szTitle - 1) + (sizeof szQuote - 1) + 2 * (PATH_MAX - 1)) + 512;
// Counted from the end of the last row, this bounds what a quote left open or a run of empty lines
// can swallow while no row comes of it.
const size_t kEndlessInput = 256u << 20;

namespace {

// The index k is shared: Fields, State::column and the two limits below all go by this order. A
// tenth name needs a tenth pointer in Fields and a tenth -1 in column, where a missing entry would
// be 0 and so mean the row's first field.
const char* const kColumns[] = {"title",  "quote", "wav",     "output",  "start",
                                "length", "end",   "fade_in", "fade_out"};
constexpr size_t kCount = sizeof kColumns / sizeof kColumns[0];
constexpr size_t kRequired = 3;  // the rest are optional
constexpr size_t kTexts = 4;     // the rest are a clip's: strings or numbers in JSON

// Where each column of row goes.
std::vector<std::string*> Fields(ManifestRow& row)
{
    return {&row.title,       &row.quote,    &row.wav,         &row.output,      &row.clip.start,
            &row.clip.length, &row.clip.end, &row.clip.fadeIn, &row.clip.fadeOut};
}
const char kBom[] = "\xEF\xBB\xBF";

// Empty when text is UTF-8; else where it is not.
std::string Utf8Problem(const std::string& text, const char* what)
{
    // A length of 0 marks a bad byte and has to end the loop, since at would not move. For the
    // bytes 61 62 FF the message names byte 0xFF at offset 2.
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t n = DecodeUtf8(text, at, c);
        if (n == 0) {
            char problem[96];
            // Without the cast a byte above 0x7F could be a negative char, which %02X would print
            // with leading Fs.
            std::snprintf(problem, sizeof problem, "the %s is not UTF-8 (byte 0x%02X at offset %zu)", what,
                          static_cast<unsigned char>(text[at]), at);
            return problem;
        }
        at += n;
    }
    return {};
}

// Keeps the first problem found, so a row that failed to parse is not judged again by its empty
// fields. An empty title or quote passes here, an empty wav does not, and the clip's fields are
// not looked at.
void CheckRow(ManifestRow& row)
{
    if (!row.problem.empty()) return;
    const std::pair<const std::string*, const char*> fields[] = {
        {&row.title, "title"}, {&row.quote, "quote"}, {&row.wav, "wav"}, {&row.output, "output"}};
    for (const auto& [text, name] : fields)
        if (row.problem.empty()) row.problem = Utf8Problem(*text, name);
    if (row.problem.empty() && row.wav.empty()) row.problem = "the row names no wav";
}

// A CSV record as libcsv gives it, or where the reading broke off.
struct Record {
    size_t line = 0;
    std::vector<std::string> fields;
    std::string problem;
};

struct CsvSink {
    std::deque<Record> records;  // the header first; a few at most, as rows are taken as they come
    std::vector<std::string> fields;
    size_t line = 1;
    size_t rowStart = 0;  // 0: between rows
};

extern "C" void OnField(void* data, size_t size, void* sink)
{
    auto* s = static_cast<CsvSink*>(sink);
    s->fields.emplace_back(static_cast<const char*>(data), size);
}

extern "C" void OnRecord(int, void* sink)
{
    auto* s = static_cast<CsvSink*>(sink);
    s->records.push_back(Record{s->rowStart != 0 ? s->rowStart : s->line, std::move(s->fields), {}});
    // A moved-from vector has no promised contents, so it is emptied before the next row's fields
    // come.
    s->fields.clear();
    s->rowStart = 0;
}

// Spaces belong to the field, as RFC 4180 has it.
extern "C" int NoSpace(unsigned char) { return 0; }

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string TooLong(const char* what)
{
    return std::string("the ") + what + " is longer than any row can be (more than " +
           std::to_string(kLongestRow) + " bytes)";
}

std::string Endless()
{
    return "no row ends within " + std::to_string(kEndlessInput >> 20) +
           " MiB: the input seems endless, and is read no further";
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum class Mode {
    Unknown,  // only blanks so far
    Csv,
    Json,
};

}  // namespace

struct ManifestReader::State {
    Source source;
    char buffer[1 << 16];
    // The bytes from at up to end are read but not yet parsed; they wait here while a ready row is
    // handed out.
    size_t at = 0, end = 0;
    bool ended = false;  // no more rows come
    Mode mode = Mode::Unknown;
    std::string blanks;   // Mode::Unknown: the blanks read so far
    size_t sinceRow = 0;  // bytes read since the last row ended

    // CSV
    bool opened = false;  // libcsv's parser
    csv_parser parser;
    CsvSink csv;
    bool headerTaken = false;
    long column[kCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};  // which field each column is in
    size_t headerFields = 0;
    size_t rowBytes = 0;
    bool inQuotes = false;  // within the row under way, as its quotes say
    bool skipping = false;  // a row too long, read to its end and dropped
    size_t skipLine = 0;
    bool afterCr = false;

    // JSON Lines
    std::deque<ManifestRow> rows;
    std::string text;  // the line under way
    bool overlong = false;
    size_t line = 1;

    // The line of the row under way.
    size_t where() const
    {
        if (mode == Mode::Json) return line;
        return skipping ? skipLine : csv.rowStart != 0 ? csv.rowStart : csv.line;
    }

    // Ends the rows with one that says why the rest cannot be read.
    void broken(const std::string& problem, size_t at)
    {
        if (mode == Mode::Json) {
            ManifestRow row;
            row.line = at;
            row.problem = problem;
            rows.push_back(std::move(row));
        } else {
            csv.records.push_back(Record{at, {}, problem});
        }
        // Rows queued earlier are still given out first; ended only keeps pump from asking the
        // source for more.
        ended = true;
    }

    // Runs again after a row that was too long. opened turns true only once csv_init has
    // succeeded, so the destructor does not free a parser that was never set up.
    bool startCsv()
    {
        std::string problem;
        if (!OpenCsvLibrary(problem)) {
            csv.records.push_back(Record{1, {}, problem});
            ended = true;
            return false;
        }
        if (csvlib.csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
            broken("out of memory", where());
            return false;
        }
        opened = true;
        // Must follow csv_init, which clears the parser's settings.
        csvlib.csv_set_space_func(&parser, NoSpace);
        return true;
    }

    // inQuotes follows the quotes apart from libcsv, to tell a line break that ends a row from one
    // inside a field. A doubled quote flips it twice: over "a""b" it goes on, off, on, off, so a
    // line break after that ends the row.
    void csvByte(char c)
    {
        const size_t before = csv.records.size();
        if (skipping) {
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if ((c == '\n' || c == '\r') && !inQuotes) {
                skipping = false;
                csv.records.push_back(Record{skipLine, {}, TooLong("row")});
            }
        } else {
            if (csv.rowStart == 0 && c != '\r' && c != '\n') {
                csv.rowStart = csv.line;
                rowBytes = 0;
                inQuotes = false;
            }
            if (csv.rowStart != 0) {
                ++rowBytes;
                if (c == '"') inQuotes = !inQuotes;
            }
            // The line break that ends a row is let through whatever the count; otherwise a row of
            // exactly kLongestRow bytes would be refused for its own ending.
            const bool ends = (c == '\n' || c == '\r') && !inQuotes;
            if (rowBytes > kLongestRow && !ends) {
                // Without a header no later row can be matched to columns, so this ends the
                // reading instead of skipping on.
                if (!headerTaken) return broken(TooLong("header row"), csv.rowStart);
                // None of the rest goes to libcsv, which starts afresh after the row.
                skipping = true;
                skipLine = csv.rowStart;
                csv.rowStart = 0;
                csv.fields.clear();
                rowBytes = 0;
                // This drops the half-built row. opened goes false before startCsv, so that a
                // failure there does not leave the destructor to free the parser a second time.
                csvlib.csv_free(&parser);
                opened = false;
                if (!startCsv()) return;
            } else if (csvlib.csv_parse(&parser, &c, 1, OnField, OnRecord, &csv) != 1) {
                // csv_parse returns how many bytes it took, so anything but 1 is an error, and
                // csv_error tells which.
                return broken(csvlib.csv_error(&parser) == CSV_EPARSE
                                  ? "not CSV: a quote inside an unquoted field, or text after a closing quote"
                                  : "out of memory",
                              where());
            }
        }
        if (csv.records.size() != before) sinceRow = 0;
        // Counted after the byte is parsed, so a line break still belongs to the line it ends. CR
        // LF counts once: the CR raises line and sets afterCr, and the LF behind it is passed
        // over.
        if (c == '\r' || (c == '\n' && !afterCr)) ++csv.line;
        afterCr = c == '\r';
    }

    void endJsonLine()
    {
        ManifestRow row;
        row.line = line;
        // A line that ended in CR LF still has its CR here.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (overlong) {
            row.problem = TooLong("line");
        } else if (text.find_first_not_of(" \t") == std::string::npos) {
            // A blank line gives no row and leaves sinceRow running, so blank lines without end
            // still reach kEndlessInput.
            text.clear();
            return;
        } else {
            // With exceptions turned off, text that does not parse comes back as a discarded
            // value, and the lines after it can still be read.
            const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
            if (object.is_discarded() || !object.is_object()) {
                row.problem = "the line is not a JSON object";
            } else {
                const std::vector<std::string*> into = Fields(row);
                // An optional key may be absent, but null is not absence: an output of null is a
                // problem. A clip's number becomes text through dump(), so the number 90 and the
                // string "90" are stored alike.
                for (size_t k = 0; k < kCount && row.problem.empty(); ++k) {
                    const auto found = object.find(kColumns[k]);
                    if (found == object.end()) {
                        if (k < kRequired) row.problem = std::string("the object has no ") + kColumns[k];
                    } else if (k >= kTexts && found->is_number()) {
                        *into[k] = found->dump();
                    } else if (!found->is_string()) {
                        row.problem = std::string("the object's ") + kColumns[k] +
                                      (k >= kTexts ? " is not a number or a string" : " is not a string");
                    } else {
                        *into[k] = found->get<std::string>();
                    }
                }
            }
        }
        text.clear();
        overlong = false;
        rows.push_back(std::move(row));
        sinceRow = 0;
    }

    void jsonByte(char c)
    {
        if (c == '\n') {
            endJsonLine();
            ++line;
        } else if (text.size() < kLongestRow) {
            text += c;
        } else {
            // Bytes past the limit are dropped, but the line is followed to its end, so that the
            // next one starts in the right place with the right number.
            overlong = true;
        }
    }

    void byte(char c)
    {
        if (mode == Mode::Unknown) {
            if (IsBlank(c) && blanks.size() < kLongestRow) {
                blanks += c;
                return;
            }
            mode = c == '{' ? Mode::Json : Mode::Csv;
            if (mode == Mode::Csv && !startCsv()) return;
            const std::string before = std::move(blanks);
            for (const char b : before)
                if (!ended) byte(b);
            if (ended) return;
        }
        if (++sinceRow > kEndlessInput) return broken(Endless(), where());
        if (mode == Mode::Json)
            jsonByte(c);
        else
            csvByte(c);
    }

    // The end of the input: the row under way ends with it.
    void finish()
    {
        // Input that is empty or all blanks is read as CSV; where no record comes of it, start
        // reports that there is no header row.
        if (mode == Mode::Unknown) {
            mode = Mode::Csv;
            if (!startCsv()) return;
            const std::string before = std::move(blanks);
            for (const char b : before)
                if (!ended) byte(b);
            if (ended) return;
        }
        if (mode == Mode::Json) {
            if (!text.empty() || overlong) endJsonLine();
        } else if (skipping) {
            // libcsv was restarted when the skipping began and has been fed nothing since, so it
            // has no row to end.
            csv.records.push_back(Record{skipLine, {}, TooLong("row")});
        } else if (csvlib.csv_fini(&parser, OnField, OnRecord, &csv) != 0) {
            // csv_fini gives out a last row that has no line break after it; under CSV_STRICT_FINI
            // it fails instead when a quoted field is still open.
            return broken("not CSV: a quoted field is never closed", where());
        }
        ended = true;
    }

    bool ready() const { return mode == Mode::Json ? !rows.empty() : !csv.records.empty(); }

    // Reads until a row is ready or none will come.
    void pump()
    {
        // Stops at the first ready row, even in the middle of the buffer. That lets start set
        // headerTaken before the length of any row after the header is judged.
        while (!ended && !ready()) {
            if (at == end) {
                const ssize_t n = source(buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    if (mode == Mode::Unknown) {
                        mode = Mode::Csv;
                        if (!startCsv()) return;
                    }
                    return broken(std::strerror(errno), where());
                }
                if (n == 0) return finish();
                at = 0;
                end = static_cast<size_t>(n);
            }
            while (at < end && !ended && !ready()) byte(buffer[at++]);
        }
    }
};

ManifestReader::ManifestReader(Source source) : s_(std::make_unique<State>())
{
    s_->source = std::move(source);
}

ManifestReader::~ManifestReader()
{
    if (s_->opened) csvlib.csv_free(&s_->parser);
}

bool ManifestReader::start(std::string& problem, size_t& line)
{
    State& s = *s_;
    // A byte-order mark is no part of the text.
    while (s.end < 3) {
        // A source may give fewer than three bytes at a time, so this reads on until the mark can
        // be told. An end or an error only leaves the loop: pump asks the source again and handles
        // what it then gets.
        const ssize_t n = s.source(s.buffer + s.end, sizeof s.buffer - s.end);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.end += static_cast<size_t>(n);
    }
    if (s.end >= 3 && std::memcmp(s.buffer, kBom, 3) == 0) s.at = 3;
    s.pump();
    // A first JSON row, good or bad, stays queued for next().
    if (s.mode == Mode::Json) return true;
    if (s.csv.records.empty() || !s.csv.records.front().problem.empty()) {
        problem = s.csv.records.empty() ? "holds no header row" : s.csv.records.front().problem;
        line = s.csv.records.empty() ? 1 : s.csv.records.front().line;
        return false;
    }
    const Record header = std::move(s.csv.records.front());
    s.csv.records.pop_front();
    s.headerTaken = true;
    // For the header "wav, title,quote" the entries for title, quote and wav become 1, 2 and 0. A
    // name not in kColumns is passed over, but its field still counts in headerFields.
    for (size_t f = 0; f < header.fields.size(); ++f)
        for (size_t k = 0; k < kCount; ++k)
            if (Trimmed(header.fields[f]) == kColumns[k]) {
                if (s.column[k] >= 0) {
                    problem = std::string("the header names the column ") + kColumns[k] + " twice";
                    line = header.line;
                    return false;
                }
                s.column[k] = static_cast<long>(f);
            }
    for (size_t k = 0; k < kRequired; ++k)
        if (s.column[k] < 0) {
            problem = std::string("the header names no column ") + kColumns[k] +
                      " (it needs title, quote and wav; output, start, length, end, fade_in and fade_out"
                      " are optional)";
            line = header.line;
            return false;
        }
    s.headerFields = header.fields.size();
    return true;
}

bool ManifestReader::next(ManifestRow& row)
{
    State& s = *s_;
    s.pump();
    // Cleared first, so that nothing of the caller's last row shows through in a column this one
    // lacks.
    row = ManifestRow();
    if (s.mode == Mode::Json) {
        if (s.rows.empty()) return false;
        row = std::move(s.rows.front());
        s.rows.pop_front();
    } else {
        if (s.csv.records.empty()) return false;
        Record record = std::move(s.csv.records.front());
        s.csv.records.pop_front();
        row.line = record.line;
        row.problem = std::move(record.problem);
        if (!row.problem.empty()) {
        } else if (record.fields.size() != s.headerFields) {
            row.problem = "the row has " + std::to_string(record.fields.size()) + " fields; the header has " +
                          std::to_string(s.headerFields);
        } else {
            const std::vector<std::string*> into = Fields(row);
            // A header field matches at most one name, so no field is moved from twice. A column
            // the header lacks is left as ManifestRow starts it.
            for (size_t k = 0; k < kCount; ++k)
                if (s.column[k] >= 0) *into[k] = std::move(record.fields[static_cast<size_t>(s.column[k])]);
        }
    }
    CheckRow(row);
    return true;
}

// True does not mean that the rows are good: a bad one is appended with its own problem set, for
// the caller to look at. problem and line are written only when the start fails.
bool ReadManifest(const std::string& text, std::vector<ManifestRow>& rows, std::string& problem, size_t& line)
{
    size_t at = 0;
    ManifestReader reader([&](char* into, size_t size) {
        // Once text is used up n is 0, which the reader takes as the end of the input.
        const size_t n = std::min(size, text.size() - at);
        std::memcpy(into, text.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    });
    if (!reader.start(problem, line)) return false;
    for (ManifestRow row; reader.next(row);) rows.push_back(std::move(row));
    return true;
}

// Judges the name by its text alone: it must be relative, with no part that is empty or begins
// with a dot. So a/b.wav passes, while /a, ../a, a//b and .a/b do not.
bool IsNameInside(const std::string& name)
{
    if (name.empty() || name.front() == '/') return false;
    // at may equal the size, so that the empty part after a final slash is seen: for a/ the second
    // part starts at 2, is empty, and the name is refused.
    for (size_t at = 0; at <= name.size();) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(at, end - at);
        if (part.empty() || part[0] == '.') return false;
        at = end + 1;
    }
    return true;
}
