// What convert, make --convert and a manifest's rows ask of a conversion: the
// rate, mono, a loudness, and a clip (where it starts, how long, its fades),
// declared once for the commands that take them.
#pragma once

#include <string>

#include "conversion/conversion.h"

namespace CLI {
class App;
}

// --rate, --mono, --loudness and the clip's options as given.
struct ConversionOptions {
    std::string rate = "auto";
    bool mono = false;
    double loudness = 0;
    std::string start, length, end, fadeIn, fadeOut;  // empty: not given
};
// Adds them to command.
void AddConversionOptions(CLI::App& command, ConversionOptions& options);
// Whether any of them was given.
bool AnyConversionOption(const CLI::App& command);
// The settings they give once parsed: a loudness only where --loudness was given.
ConvertSettings SettingsFrom(const CLI::App& command, const ConversionOptions& options);

// A clip as text: a manifest row's columns.
struct ClipTexts {
    std::string start, length, end, fadeIn, fadeOut;  // empty: not given

    bool any() const
    {
        return !start.empty() || !length.empty() || !end.empty() || !fadeIn.empty() || !fadeOut.empty();
    }
};
// Puts the clip of texts into settings: empty, or what is wrong, naming the
// column (start, length, end, fade_in, fade_out).
std::string ClipInto(const ClipTexts& texts, ConvertSettings& settings);

// A time: seconds ("12.5"), or [H:]MM:SS[.s] ("1:02.5", "1:00:00"); false for
// anything else, a negative time among them.
bool ParseTime(const std::string& text, double& seconds);
// Seconds alone ("0.25").
bool ParseSeconds(const std::string& text, double& seconds);
