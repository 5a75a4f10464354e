// The answer sheet as one HTML page that needs nothing else: its style and its
// waveforms (SVG) inline, nothing fetched, and a style for print that fits A4
// and Letter alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SheetEntry {
    std::string title;  // UTF-8
    std::string quote;  // UTF-8, lines broken by LF
    double seconds = 0;
    // The lowest and highest sample of each column of the sound, from -1 to 1.
    std::vector<float> low, high;
};

// The page for entries, numbered from 1 in order, under heading (UTF-8); with
// players, only the numbers and lines to write the answers on.
std::string SheetPage(const std::string& heading, const std::vector<SheetEntry>& entries, bool players);

// UTF-8 text made HTML text: &, <, >, " and ' as references, and the control
// characters (but line feeds and tabs) as U+FFFD, so no text becomes markup.
std::string HtmlText(std::string_view text);
