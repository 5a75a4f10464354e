// Reading manifests: CSV with libcsv in its strict mode, fed a byte at a time so
// that each row's first line is known; JSON Lines with nlohmann-json.
#include "cli/manifest.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/csvlib.h"
#include "platform/core/cp1252.h"

namespace {

const char* const kColumns[] = {"title", "quote", "wav", "output"};
constexpr size_t kRequired = 3;  // all but output
const char kBom[] = "\xEF\xBB\xBF";

// Empty when text is UTF-8; else where it is not.
std::string Utf8Problem(const std::string& text, const char* what)
{
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t n = DecodeUtf8(text, at, c);
        if (n == 0) {
            char problem[96];
            std::snprintf(problem, sizeof problem, "the %s is not UTF-8 (byte 0x%02X at offset %zu)", what,
                          static_cast<unsigned char>(text[at]), at);
            return problem;
        }
        at += n;
    }
    return {};
}

void CheckRow(ManifestRow& row)
{
    if (!row.problem.empty()) return;
    const std::pair<const std::string*, const char*> fields[] = {
        {&row.title, "title"}, {&row.quote, "quote"}, {&row.wav, "wav"}, {&row.output, "output"}};
    for (const auto& [text, name] : fields)
        if (row.problem.empty()) row.problem = Utf8Problem(*text, name);
    if (row.problem.empty() && row.wav.empty()) row.problem = "the row names no wav";
}

struct CsvState {
    std::vector<std::vector<std::string>> records;  // the header first
    std::vector<size_t> lines;
    std::vector<std::string> fields;
    size_t line = 1;
    size_t rowStart = 0;  // 0: between rows
};

extern "C" void OnField(void* data, size_t size, void* state)
{
    auto* s = static_cast<CsvState*>(state);
    s->fields.emplace_back(static_cast<const char*>(data), size);
}

extern "C" void OnRecord(int, void* state)
{
    auto* s = static_cast<CsvState*>(state);
    s->records.push_back(std::move(s->fields));
    s->lines.push_back(s->rowStart != 0 ? s->rowStart : s->line);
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

bool ReadCsv(const std::string& text, std::vector<ManifestRow>& rows, std::string& problem, size_t& line)
{
    if (!OpenCsvLibrary(problem)) {
        line = 1;
        return false;
    }
    csv_parser parser;
    if (csvlib.csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        problem = "out of memory";
        line = 1;
        return false;
    }
    csvlib.csv_set_space_func(&parser, NoSpace);
    CsvState state;
    std::string broken;  // why the rest cannot be read
    size_t brokenLine = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (state.rowStart == 0 && c != '\r' && c != '\n') state.rowStart = state.line;
        if (csvlib.csv_parse(&parser, &c, 1, OnField, OnRecord, &state) != 1) {
            broken = csvlib.csv_error(&parser) == CSV_EPARSE
                         ? "not CSV: a quote inside an unquoted field, or text after a closing quote"
                         : "out of memory";
            brokenLine = state.rowStart != 0 ? state.rowStart : state.line;
            break;
        }
        if (c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))) ++state.line;
    }
    if (broken.empty() && csvlib.csv_fini(&parser, OnField, OnRecord, &state) != 0) {
        broken = "not CSV: a quoted field is never closed";
        brokenLine = state.rowStart != 0 ? state.rowStart : state.line;
    }
    csvlib.csv_free(&parser);

    if (state.records.empty()) {
        problem = broken.empty() ? "holds no header row" : broken;
        line = broken.empty() ? 1 : brokenLine;
        return false;
    }
    // Which field of a row each column is in, or -1.
    long column[4] = {-1, -1, -1, -1};
    const std::vector<std::string>& header = state.records[0];
    for (size_t f = 0; f < header.size(); ++f)
        for (size_t k = 0; k < 4; ++k)
            if (Trimmed(header[f]) == kColumns[k]) {
                if (column[k] >= 0) {
                    problem = std::string("the header names the column ") + kColumns[k] + " twice";
                    line = state.lines[0];
                    return false;
                }
                column[k] = static_cast<long>(f);
            }
    for (size_t k = 0; k < kRequired; ++k)
        if (column[k] < 0) {
            problem = std::string("the header names no column ") + kColumns[k] +
                      " (it needs title, quote and wav; output is optional)";
            line = state.lines[0];
            return false;
        }
    for (size_t r = 1; r < state.records.size(); ++r) {
        const std::vector<std::string>& fields = state.records[r];
        ManifestRow row;
        row.line = state.lines[r];
        if (fields.size() != header.size()) {
            row.problem = "the row has " + std::to_string(fields.size()) + " fields; the header has " +
                          std::to_string(header.size());
        } else {
            std::string* into[] = {&row.title, &row.quote, &row.wav, &row.output};
            for (size_t k = 0; k < 4; ++k)
                if (column[k] >= 0) *into[k] = fields[static_cast<size_t>(column[k])];
        }
        CheckRow(row);
        rows.push_back(std::move(row));
    }
    if (!broken.empty()) {
        ManifestRow row;
        row.line = brokenLine;
        row.problem = broken;
        rows.push_back(std::move(row));
    }
    return true;
}

void ReadJsonLines(const std::string& text, std::vector<ManifestRow>& rows)
{
    size_t line = 1;
    for (size_t at = 0; at <= text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string one = text.substr(at, end - at);
        at = end + 1;
        if (!one.empty() && one.back() == '\r') one.pop_back();
        if (one.find_first_not_of(" \t") == std::string::npos) {
            if (end == text.size()) break;
            continue;
        }
        ManifestRow row;
        row.line = line;
        const nlohmann::json object = nlohmann::json::parse(one, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            row.problem = "the line is not a JSON object";
        } else {
            std::string* into[] = {&row.title, &row.quote, &row.wav, &row.output};
            for (size_t k = 0; k < 4 && row.problem.empty(); ++k) {
                const auto found = object.find(kColumns[k]);
                if (found == object.end()) {
                    if (k < kRequired) row.problem = std::string("the object has no ") + kColumns[k];
                } else if (!found->is_string()) {
                    row.problem = std::string("the object's ") + kColumns[k] + " is not a string";
                } else {
                    *into[k] = found->get<std::string>();
                }
            }
        }
        CheckRow(row);
        rows.push_back(std::move(row));
        if (end == text.size()) break;
    }
}

}  // namespace

bool ReadManifest(const std::string& text, std::vector<ManifestRow>& rows, std::string& problem, size_t& line)
{
    const size_t bom = text.compare(0, 3, kBom) == 0 ? 3 : 0;
    const std::string body = text.substr(bom);
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && body[first] == '{') {
        ReadJsonLines(body, rows);
        return true;
    }
    return ReadCsv(body, rows, problem, line);
}

bool IsNameInside(const std::string& name)
{
    if (name.empty() || name.front() == '/') return false;
    for (size_t at = 0; at <= name.size();) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(at, end - at);
        if (part.empty() || part[0] == '.') return false;
        at = end + 1;
    }
    return true;
}
