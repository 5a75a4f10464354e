// The conversion's options and columns, and the times they take.
#include "cli/conversionoptions.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Shared by the option check and ClipInto, so a wrong time is explained alike on the command line
// and in a manifest.
const char kTimeForm[] = "12.5, or [H:]MM:SS[.s]";

// Digits, with a fraction after a point if any: at least one digit in all.
bool ParseDecimal(const std::string& text, double& value)
{
    size_t digits = 0, points = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return false;
    }
    // Refuses "" and "." while "12." and ".5" pass. The scan above has already kept out signs,
    // exponents and names such as "inf", which strtod would accept.
    if (digits == 0 || digits > 15) return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

// Keeps empty parts, so "1::30" gives three and its empty minutes fail in ParseDecimal. Even an
// empty text gives one part, so back() is valid on the result.
std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == by)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// clock chooses between the time form and plain seconds. An empty string returned from the check
// means the text is accepted. The parsed number is dropped, because the option stays text until
// ClipInto reads it again.
CLI::Validator TimeCheck(bool clock)
{
    return CLI::Validator(
        [clock](std::string& text) {
            double unused;
            if (clock ? ParseTime(text, unused) : ParseSeconds(text, unused)) return std::string();
            return text + " is not " +
                   (clock ? std::string("a time (") + kTimeForm + ")" : "a number of seconds");
        },
        // No description: the option's TIME or SECONDS already names what it takes.
        "");
}

}  // namespace

bool ParseSeconds(const std::string& text, double& seconds) { return ParseDecimal(text, seconds); }

// Takes one to three parts: "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds.
bool ParseTime(const std::string& text, double& seconds)
{
    const std::vector<std::string> parts = Split(text, ':');
    if (parts.size() > 3) return false;
    // A bare number has no limit of 60: "90" is ninety seconds.
    if (parts.size() == 1) return ParseDecimal(text, seconds);
    // The seconds two digits and under 60; the minutes under 60 with hours before them.
    double s, m, h = 0;
    const std::string& last = parts.back();
    // Exactly two digits must stand before any point, so "1:5", "1:5.5" and "1:005" are refused.
    // The size test comes first because the others index into the text.
    if (last.size() < 2 || last[0] == '.' || last[1] == '.' || (last.size() > 2 && last[2] != '.'))
        return false;
    if (!ParseDecimal(last, s) || s >= 60) return false;
    const std::string& minutes = parts[parts.size() - 2];
    if (minutes.find('.') != std::string::npos || !ParseDecimal(minutes, m)) return false;
    if (parts.size() == 3) {
        // Minutes are limited only when hours stand before them: "90:00" is 5400 seconds, while
        // "1:90:00" and "1:5:00" are refused.
        if (minutes.size() != 2 || m >= 60) return false;
        if (parts[0].find('.') != std::string::npos || !ParseDecimal(parts[0], h)) return false;
    }
    seconds = h * 3600 + m * 60 + s;
    return true;
}

void AddConversionOptions(CLI::App& command, ConversionOptions& options)
{
    command.add_option("--rate", options.rate, "sampling rate to write (default: auto)")
        ->type_name("auto|11025|22050|44100")
        ->check(CLI::IsMember({"auto", "11025", "22050", "44100"}).description(""));
    command.add_flag("--mono", options.mono, "average the channels into one");
    command.add_option("--loudness", options.loudness, "bring the integrated loudness to LUFS")
        ->type_name("LUFS")
        ->check(CLI::Range(-70.0, 0.0));
    command.add_option("--start", options.start, "begin the clip TIME into the recording")
        ->type_name("TIME")
        ->check(TimeCheck(true));
    CLI::Option* length = command.add_option("--length", options.length, "make the clip TIME long")
                              ->type_name("TIME")
                              ->check(TimeCheck(true));
    CLI::Option* end = command.add_option("--end", options.end, "end the clip TIME into the recording")
                           ->type_name("TIME")
                           ->check(TimeCheck(true));
    // Stops the pair during the parse. ClipInto tests it again because a manifest's rows never
    // pass through these options.
    length->excludes(end);
    command.add_option("--fade-in", options.fadeIn, "fade the clip in over SECONDS")
        ->type_name("SECONDS")
        ->check(TimeCheck(false));
    command.add_option("--fade-out", options.fadeOut, "fade the clip out over SECONDS")
        ->type_name("SECONDS")
        ->check(TimeCheck(false));
}

// Looks at what was typed and not at the values, so "--rate auto" counts although it equals the
// default.
bool AnyConversionOption(const CLI::App& command)
{
    for (const char* one :
         {"--rate", "--mono", "--loudness", "--start", "--length", "--end", "--fade-in", "--fade-out"})
        if (command.count(one) != 0) return true;
    return false;
}

ConvertSettings SettingsFrom(const CLI::App& command, const ConversionOptions& options)
{
    ConvertSettings settings;
    // The option's check admits only "auto" and three whole numbers, so stoi cannot throw here.
    if (options.rate != "auto") settings.rate = std::stoi(options.rate);
    settings.mono = options.mono;
    // Set only when the option was given, since 0 is itself a valid loudness and cannot stand for
    // none.
    if (command.count("--loudness") != 0) settings.loudness = options.loudness;
    // Checked as the options were parsed.
    ClipInto({options.start, options.length, options.end, options.fadeIn, options.fadeOut}, settings);
    return settings;
}

// Returns an empty string on success, otherwise what is wrong. Settings are filled in as the texts
// are read, so after a failure some may already be changed and the caller should drop them.
std::string ClipInto(const ClipTexts& texts, ConvertSettings& settings)
{
    double start = 0, value = 0;
    if (!texts.start.empty() && !ParseTime(texts.start, start))
        return "the start " + texts.start + " is not a time (" + kTimeForm + ")";
    // Set even when no start is given, in which case it is 0.
    settings.start = start;
    if (!texts.length.empty() && !texts.end.empty()) return "a clip takes a length or an end, not both";
    if (!texts.length.empty()) {
        if (!ParseTime(texts.length, value))
            return "the length " + texts.length + " is not a time (" + kTimeForm + ")";
        settings.length = value;
    }
    if (!texts.end.empty()) {
        if (!ParseTime(texts.end, value))
            return "the end " + texts.end + " is not a time (" + kTimeForm + ")";
        // Settings hold a length and no end, so the start has to be parsed first: start "0:10" and
        // end "0:25" give 15 seconds.
        settings.length = value - start;
    }
    if (!texts.fadeIn.empty()) {
        // Fades take plain seconds only: "0.5" passes and "0:05" does not.
        if (!ParseSeconds(texts.fadeIn, value))
            return "the fade_in " + texts.fadeIn + " is not a number of seconds";
        settings.fadeIn = value;
    }
    if (!texts.fadeOut.empty()) {
        if (!ParseSeconds(texts.fadeOut, value))
            return "the fade_out " + texts.fadeOut + " is not a number of seconds";
        settings.fadeOut = value;
    }
    return {};
}
