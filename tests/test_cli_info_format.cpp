// info --json writes each line itself: every line is what a JSON library would
// write for the same object, whatever bytes the texts and the names hold.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/core/cp1252.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

namespace {

TEST(CliInfoFormat, EachLineIsTheLibrarysOwnDumpOfItsObject)
{
    // Every byte a quote can hold, control characters, quotes and backslashes,
    // the five Windows-1252 leaves undefined; names with the same and with UTF-8;
    // a file that fails, and a short sound's small duration.
    std::string every;
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    ScratchDir dir;
    const std::vector<std::string> paths = {dir.file("every.pzl"), dir.file("ctl\x01\x1f\t\"\\.pzl"),
                                            dir.file("caf\xc3\xa9.pzl"), dir.file("short.wav"),
                                            dir.file("missing.pzl")};
    WriteBytes(paths[0], PuzzleBytes("T\x7f\"\\\x80\x81", every, MakeWav(44100, 2, 16, 12345)));
    WriteBytes(paths[1], PuzzleBytes("", "", MakeWav(11025, 1, 8, 3)));
    WriteBytes(paths[2], PuzzleBytes("\x01", "\r\n\r", MakeWav(22050)));
    WriteBytes(paths[3], MakeWav(44100, 1, 16, 1));
    // Durations in each of the double's written forms: whole, long, and with an exponent.
    std::vector<std::string> all = paths;
    for (const auto& [rate, frames] :
         {std::pair{44100u, 44100u}, {7u, 3u}, {1000000u, 1u}, {8000u, 800000u}}) {
        all.push_back(dir.file("d" + std::to_string(rate) + "-" + std::to_string(frames) + ".wav"));
        WriteBytes(all.back(), MakeWav(rate, 1, 8, frames));
    }
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), all.begin(), all.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), all.size());
    for (const std::string& line : lines) EXPECT_EQ(nlohmann::ordered_json::parse(line).dump(), line);

    const nlohmann::json first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["title"], "T\x7f\"\\\xe2\x82\xac\xc2\x81");
    EXPECT_EQ(first["quote"], Utf8FromCp1252(every));  // no CR LF in it: nothing to make LF
    EXPECT_EQ(nlohmann::json::parse(lines[3])["duration"], 1.0 / 44100);
    EXPECT_EQ(nlohmann::json::parse(lines[4])["error"], "No such file or directory");
    EXPECT_EQ(lines[5].substr(lines[5].find("\"duration\":")), "\"duration\":1.0,\"error\":null}");
}

}  // namespace
