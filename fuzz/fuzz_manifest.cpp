// make --from's manifest reader on arbitrary bytes: besides the sanitizers, every
// row it gives must start on a line the text has, in order; a row it takes
// must be UTF-8 with a wav; and the same bytes must read the same way again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/manifest.h"
#include "headless.h"
#include "platform/core/cp1252.h"

namespace {

bool IsUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        const size_t n = DecodeUtf8(text, at, c);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'))) ++lines;

    std::vector<ManifestRow> rows;
    std::string problem;
    size_t line = 0;
    const bool read = ReadManifest(text, rows, problem, line);
    if (!read) {
        FUZZ_CHECK(!problem.empty());
        FUZZ_CHECK(line >= 1 && line <= lines);
        FUZZ_CHECK(rows.empty());
    }
    size_t last = 0;
    for (const ManifestRow& row : rows) {
        FUZZ_CHECK(row.line >= 1 && row.line <= lines);
        FUZZ_CHECK(row.line >= last);
        last = row.line;
        if (!row.problem.empty()) continue;
        FUZZ_CHECK(!row.wav.empty());
        for (const std::string* field : {&row.title, &row.quote, &row.wav, &row.output})
            FUZZ_CHECK(IsUtf8(*field));
    }

    std::vector<ManifestRow> again;
    std::string problemAgain;
    size_t lineAgain = 0;
    FUZZ_CHECK(ReadManifest(text, again, problemAgain, lineAgain) == read);
    FUZZ_CHECK(again.size() == rows.size() && problemAgain == problem && lineAgain == line);
    for (size_t i = 0; i < rows.size(); ++i)
        FUZZ_CHECK(again[i].line == rows[i].line && again[i].title == rows[i].title &&
                   again[i].quote == rows[i].quote && again[i].wav == rows[i].wav &&
                   again[i].output == rows[i].output && again[i].problem == rows[i].problem);
    return 0;
}
