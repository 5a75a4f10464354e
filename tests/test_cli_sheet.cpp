// brindlox-cli sheet, run as installed, and its page rendered by headless
// Chromium as a browser would show and print it: a screenshot, PDFs on A4 and
// Letter read back with poppler's tools, the DOM as parsed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/puzzle_fields.h"

namespace {

using namespace std::chrono_literals;

// A 16-bit mono WAV at 11025 Hz of the given samples.
Bytes WavOf(const std::vector<int16_t>& samples, uint32_t rate = 11025)
{
    Bytes wav = MakeWav(rate, 1, 16, static_cast<uint32_t>(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i) {
        wav[44 + 2 * i] = static_cast<unsigned char>(samples[i] & 0xFF);
        wav[45 + 2 * i] = static_cast<unsigned char>((samples[i] >> 8) & 0xFF);
    }
    return wav;
}

// seconds of silence, then seconds of a square wave at amplitude (of 32767).
Bytes QuietThenLoud(double seconds, double amplitude)
{
    const size_t half = static_cast<size_t>(seconds * 11025);
    std::vector<int16_t> samples(2 * half, 0);
    for (size_t i = half; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i / 20 % 2 ? 1 : -1) * amplitude * 32767);
    return WavOf(samples);
}

class Browser {
public:
    ChildResult run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                   "--user-data-dir=" + profile_.path(), "--no-first-run"});
        ChildResult r = RunChild(args, {}, 90s);
        EXPECT_TRUE(r.finished && r.status == 0) << r.err;
        return r;
    }
    // The page printed to a PDF, as the browser's print dialog would.
    void print(const std::string& html, const std::string& pdf) const
    {
        run({"--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + html});
    }
    std::string dom(const std::string& html) const { return run({"--dump-dom", "file://" + html}).out; }

private:
    ScratchDir profile_;
};

std::string Tool(const std::vector<std::string>& argv)
{
    const ChildResult r = RunChild(argv, {}, 60s);
    EXPECT_TRUE(r.finished && r.status == 0) << argv[0] << ": " << r.err;
    return r.out;
}

std::string PdfText(const std::string& pdf, int page = 0)
{
    std::vector<std::string> argv = {"/usr/bin/pdftotext", "-layout"};
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf, "-"});
    return Tool(argv);
}

int PdfPages(const std::string& pdf, std::string* size = nullptr)
{
    const std::string info = Tool({"/usr/bin/pdfinfo", pdf});
    std::smatch m;
    if (size && std::regex_search(info, m, std::regex("Page size: +([^\n]*)"))) *size = m[1];
    return std::regex_search(info, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
}

// Where each of texts first appears in text after the one before it; npos for
// one that does not come in that order.
std::vector<size_t> InOrder(const std::string& text, const std::vector<std::string>& texts)
{
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string& t : texts) {
        const size_t found = text.find(t, from);
        at.push_back(found);
        if (found != std::string::npos) from = found + t.size();
    }
    return at;
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& texts)
{
    const std::vector<size_t> at = InOrder(text, texts);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_NE(at[i], std::string::npos) << "\"" << texts[i] << "\" missing or out of order in:\n" << text;
}

std::string TextOf(const std::string& path)
{
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

CliResult Sheet(std::vector<std::string> args)
{
    args.insert(args.begin(), "sheet");
    return RunCli(args);
}

const std::string kHostile = "<script>document.title='pwned'</script> & \"x\" 'y'";

// Three puzzles in a folder, one of them a level below: -r takes a, b/c, d.
struct Round {
    ScratchDir dir;
    Round()
    {
        WriteBytes(dir.file("a.pzl"),
                   PuzzleBytes("Caf\xE9 Noir", "A QUOTE <B>HERE</B>", QuietThenLoud(1, 0.8)));
        EXPECT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
        WriteBytes(dir.file("b/c.pzl"),
                   PuzzleBytes(kHostile, "FIRST LINE\r\nSECOND LINE", MakeWav(22050, 2, 16, 66150)));
        WriteBytes(dir.file("d.pzl"),
                   PuzzleBytes("Last & Least", "FINAL QUOTE", MakeWav(44100, 1, 16, 44100 * 75)));
    }
};

TEST(CliSheet, ShowsEachPuzzleInTheFoldersOrderWithItsTextDurationAndWaveform)
{
    Round round;
    const std::string html = round.dir.file("out/sheet.html");
    ASSERT_EQ(mkdir(round.dir.file("out").c_str(), 0755), 0);
    const CliResult r = Sheet({"-r", round.dir.file("a.pzl"), round.dir.path() + "/b",
                               round.dir.file("d.pzl"), "-o", html, "--title", "Round 1 <i>"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    Browser browser;
    // Printed on the browser's own paper: one page, every text in order, literally.
    const std::string pdf = round.dir.file("sheet.pdf");
    browser.print(html, pdf);
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    ExpectInOrder(text, {"Round 1 <i>", "1", "Café Noir", "0:02", "A QUOTE <B>HERE</B>", "2", kHostile,
                         "0:03", "FIRST LINE", "SECOND LINE", "3", "Last & Least", "1:15", "FINAL QUOTE"});

    // As parsed: no element came of any text, and the document's title is the heading.
    const std::string dom = browser.dom(html);
    EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<title>Round 1 &lt;i&gt;</title>"), std::string::npos);
    EXPECT_EQ(std::regex_search(dom, std::regex("<(img|link|script|iframe|object)\\b")), false);

    // The first waveform: a thin line over the silent first half, the square wave's
    // peaks (0.8 of full scale) over the second.
    const std::string page = TextOf(html);
    std::smatch path;
    ASSERT_TRUE(std::regex_search(page, path, std::regex("<path d=\"([^\"]*)\"")));
    const std::string d = path[1];
    std::vector<std::pair<int, double>> points;
    const std::regex point("[ML]([0-9]+) ([-0-9.]+)");
    for (std::sregex_iterator it(d.begin(), d.end(), point), end; it != end; ++it)
        points.emplace_back(std::stoi((*it)[1]), std::stod((*it)[2]));
    ASSERT_EQ(points.size(), 800u);  // 400 columns along the top, then back along the bottom
    for (size_t i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const auto [x, top] = points[i];
        const double bottom = points[799 - i].second;
        EXPECT_EQ(x, static_cast<int>(i));
        if (i < 199) {
            EXPECT_NEAR(top, 49, 1.0);
            EXPECT_NEAR(bottom, 50, 0.1);
        } else if (i > 200) {
            EXPECT_NEAR(top, 50 - 0.8 * 48, 0.2);
            EXPECT_NEAR(bottom, 50 + 0.8 * 48, 0.2);
        }
    }

    // Shown: the page is not blank, and the waveforms' colour covers a good part of it.
    const std::string png = round.dir.file("sheet.png");
    browser.run({"--screenshot=" + png, "--window-size=900,1000", "file://" + html});
    const std::string colours = Tool({"/usr/bin/convert", png, "-format", "%k", "info:"});
    EXPECT_GT(std::stoi(colours), 20) << "a blank page";
    const std::string wave =
        Tool({"/usr/bin/convert", png, "-fuzz", "8%", "-fill", "black", "-opaque", "#1f4e79", "-fill",
              "white", "+opaque", "black", "-format", "%[fx:(1-mean)*w*h]", "info:"});
    EXPECT_GT(std::stod(wave), 20000) << "no waveform to be seen";
}

TEST(CliSheet, ThePlayersPageHoldsNumbersAndLinesButNoTitleOrQuote)
{
    Round round;
    const std::string html = round.dir.file("players.html");
    const CliResult r = Sheet({"--players", "-r", round.dir.path(), "-o", html});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = TextOf(html);
    for (const char* secret : {"Caf", "QUOTE", "script", "pwned", "FIRST LINE", "Last", "0:02", "<svg"})
        EXPECT_EQ(page.find(secret), std::string::npos) << secret;

    Browser browser;
    const std::string pdf = round.dir.file("players.pdf");
    browser.print(html, pdf);
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    ExpectInOrder(text, {"Answer sheet", "1", "2", "3"});
    const std::string png = round.dir.file("players.png");
    browser.run({"--screenshot=" + png, "--window-size=900,700", "file://" + html});
    EXPECT_GT(std::stoi(Tool({"/usr/bin/convert", png, "-format", "%k", "info:"})), 5) << "a blank page";
}

TEST(CliSheet, PrintsOnA4AndLetterWithNoEntryCutByAPageBreak)
{
    ScratchDir dir;
    // Entries of one to five lines of quote, so that page ends fall at every depth of one.
    auto quoteLine = [](int song, int line) {
        return "LINE " + std::to_string(line) + " OF SONG " + std::to_string(song);
    };
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.pzl", i);
        std::string quote;
        for (int k = 1; k <= i % 5 + 1; ++k) quote += (k > 1 ? "\r\n" : "") + quoteLine(i, k);
        WriteBytes(dir.file(name),
                   PuzzleBytes("Song number " + std::to_string(i), quote, MakeWav(11025, 1, 16, 11025 * i)));
    }
    const std::string html = dir.file("sheet.html");
    ASSERT_EQ(Sheet({dir.path(), "-o", html}).status, 0);
    const std::string page = TextOf(html);

    Browser browser;
    for (const std::string paper : {"A4", "letter"}) {
        SCOPED_TRACE(paper);
        // The paper a printer is set to, as the print dialog would choose it.
        const std::string sized = dir.file(paper + ".html");
        std::string copy = page;
        copy.insert(copy.find("</style>"), "@page { size: " + paper + "; }\n");
        WriteBytes(sized, Bytes(copy.begin(), copy.end()));
        const std::string pdf = dir.file(paper + ".pdf");
        browser.print(sized, pdf);
        std::string size;
        const int pages = PdfPages(pdf, &size);
        EXPECT_NE(size.find(paper == "A4" ? "(A4)" : "(letter)"), std::string::npos) << size;
        EXPECT_GE(pages, 2);
        // Each entry whole on one page, and the pages in the entries' order.
        int next = 1;
        for (int p = 1; p <= pages; ++p) {
            const std::string text = PdfText(pdf, p);
            for (; next <= 30; ++next) {
                const std::string n = std::to_string(next);
                const bool title = text.find("Song number " + n + " ") != std::string::npos ||
                                   text.find("Song number " + n + "\n") != std::string::npos;
                if (!title) break;
                for (int k = 1; k <= next % 5 + 1; ++k)
                    EXPECT_NE(text.find(quoteLine(next, k) + "\n"), std::string::npos)
                        << "entry " << n << " cut";
                char duration[8];
                std::snprintf(duration, sizeof duration, "0:%02d", next);
                EXPECT_NE(text.find(duration), std::string::npos) << "entry " << n << " cut";
            }
        }
        EXPECT_EQ(next, 31) << "entries missing or out of order";
    }
}

TEST(CliSheet, AManifestGivesItsRowsInOrderWithTheTextTheirPuzzlesWouldHold)
{
    ScratchDir dir;
    WriteBytes(dir.file("z.wav"), MakeWav(22050, 1, 16, 22050 * 3));
    WriteBytes(dir.file("a.wav"), MakeWav(48000, 2, 16, 48000 * 7));  // made fit as make --convert would
    const std::string csv =
        "title,quote,wav,start,length\n"
        "Zulu Song,\"shout it, loud\",z.wav,0.5,2\n"  // its puzzle holds 2 s from 0.5 s in
        "Alpha \xE2\x80\x94 Song,quiet one,a.wav,,\n";
    WriteBytes(dir.file("round.csv"), Bytes(csv.begin(), csv.end()));
    const std::string html = dir.file("sheet.html");
    const CliResult r = Sheet({"--from", dir.file("round.csv"), "-o", html});
    ASSERT_EQ(r.status, 0) << r.err;
    Browser browser;
    const std::string pdf = dir.file("sheet.pdf");
    browser.print(html, pdf);
    ExpectInOrder(PdfText(pdf),
                  {"1", "Zulu Song", "0:02", "SHOUT IT, LOUD", "2", "Alpha — Song", "0:07", "QUIET ONE"});
}

TEST(CliSheet, WritesNothingWhenAPuzzleFailsAndReplacesOnlyWithForce)
{
    ScratchDir dir;
    WriteBytes(dir.file("ok.pzl"), PuzzleBytes("T", "Q", MakeWav(11025)));
    WriteBytes(dir.file("bad.pzl"), {'n', 'o', 'p', 'e'});
    WriteBytes(dir.file("old.html"), {'o', 'l', 'd'});
    WriteBytes(dir.file("ok.wav"), MakeWav(11025));
    const std::string csv = "title,quote,wav\nT,Q,ok.wav\nU,R,gone.wav\n";
    WriteBytes(dir.file("round.csv"), Bytes(csv.begin(), csv.end()));
    const std::string fresh = dir.file("fresh.html"), old = dir.file("old.html");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string file;  // what it must hold after, or "" for no file
        std::string path;
    };
    const std::vector<Case> cases = {
        {{dir.file("ok.pzl"), dir.file("bad.pzl"), "-o", fresh}, 1, "bad.pzl: ", "", fresh},
        {{dir.file("ok.pzl"), "-o", old}, 1, old + ": already exists (--force replaces it)\n", "old", old},
        {{dir.file("ok.pzl"), "-o", old, "--force"}, 0, "", "<!DOCTYPE html>", old},
        {{"--from", dir.file("missing.csv"), "-o", fresh},
         1,
         "missing.csv: No such file or directory\n",
         "",
         fresh},
        {{"--from", dir.file("round.csv"), "-o", fresh},
         1,
         "round.csv:3: " + dir.file("gone.wav") + ": ",
         "",
         fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult r = Sheet(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.file.empty())
            EXPECT_NE(access(c.path.c_str(), F_OK), 0) << "a sheet was written";
        else
            EXPECT_EQ(TextOf(c.path).substr(0, c.file.size()), c.file);
    }
    const CliResult failed = Sheet({dir.file("ok.pzl"), dir.file("bad.pzl"), "-o", fresh});
    EXPECT_EQ(Lines(failed.err).back(), "brindlox-cli: " + fresh + ": not written: 1 of 2 puzzles failed");
    // A manifest that cannot be read is the one error: no row was counted.
    EXPECT_EQ(Sheet({"--from", dir.file("missing.csv"), "-o", fresh}).err,
              "brindlox-cli: " + dir.file("missing.csv") + ": No such file or directory\n");
}

// A manifest is read as it comes: an endless one stops at once with make
// --from's error, in the memory a small manifest takes (held whole, /dev/zero
// took its 256 MiB limit before it failed).  ASan's quarantine would hold what
// is freed: off.
TEST(CliSheet, AnEndlessManifestStopsPromptlyInBoundedMemory)
{
    ScratchDir dir;
    WriteBytes(dir.file("ok.wav"), MakeWav(11025));
    const std::string csv = "title,quote,wav\nT,Q,ok.wav\n";
    WriteBytes(dir.file("round.csv"), Bytes(csv.begin(), csv.end()));
    CliRun small;
    small.args = {"sheet", "--from", dir.file("round.csv"), "-o", dir.file("small.html")};
    small.measurePeak = true;
    small.env = {{"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
    const CliResult s = RunCli(small);
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_GT(s.peakResidentKiB, 0);
    CliRun endless = small;
    endless.args = {"sheet", "--from", "/dev/zero", "-o", dir.file("endless.html")};
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(endless);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brindlox-cli: /dev/zero:1: the header row is longer than any row can be (more than "
              "74696 bytes)\n");
    EXPECT_LT(r.peakResidentKiB, s.peakResidentKiB + 16 * 1024);
    EXPECT_NE(access(dir.file("endless.html").c_str(), F_OK), 0) << "a sheet was written";
}

}  // namespace
