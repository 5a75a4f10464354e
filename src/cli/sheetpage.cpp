// The answer sheet's HTML.  A Content-Security-Policy lets nothing be fetched and
// no script run, whatever a text holds; every text is escaped besides.
#include "cli/sheetpage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Raw string put unescaped into the page's style element; the sequence )" inside it would end the
// literal early. Its .host and .players rules match the body class that SheetPage sets.
constexpr char kStyle[] = R"(@page { margin: 14mm 15mm; }
* { box-sizing: border-box; }
html { font: 11pt/1.35 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #111; background: #fff;
  -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0 auto; max-width: 180mm; padding: 10mm 4mm; }
h1 { font-size: 17pt; margin: 0 0 1mm; overflow-wrap: anywhere; }
.count { color: #555; margin: 0 0 4mm; }
ol { list-style: none; margin: 0; padding: 0; }
li { display: grid; grid-template-columns: 11mm minmax(0, 1fr); column-gap: 2mm;
  break-inside: avoid; page-break-inside: avoid; }
.host li { padding: 2.5mm 0; border-top: 0.3mm solid #bbb; }
.n { font-weight: bold; font-size: 13pt; text-align: right; padding-right: 1mm; }
.head { display: flex; justify-content: space-between; gap: 3mm; }
.title { font-weight: bold; overflow-wrap: anywhere; }
.time { color: #444; white-space: nowrap; font-variant-numeric: tabular-nums; }
.quote { white-space: pre-line; overflow-wrap: anywhere; margin: 0.5mm 0 1mm; }
svg.wave { display: block; width: 100%; height: 12mm; }
svg.wave path { fill: #1f4e79; }
svg.wave line { stroke: #9ab; stroke-width: 0.5; }
.players li { height: 13mm; align-items: end; }
.players .n { align-self: end; }
.answer { border-bottom: 0.3mm solid #222; height: 100%; }
@media print { body { max-width: none; padding: 0; } }
)";

// Minutes and two-digit seconds, with no hours: 3725 seconds gives 62:05.
std::string Duration(double seconds)
{
    // Rounded before the split, so that 59.6 becomes 60 and prints 1:00, not 0:60. A negative
    // length counts as 0.
    const long whole = std::lround(seconds < 0 ? 0 : seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The sound's outline: its highest samples left to right, its lowest back.
std::string Wave(const SheetEntry& entry)
{
    // The shorter array sets the width, so neither is read past its end. With no columns the
    // viewBox is still 1 wide and only the middle line's element is written, without a path.
    const size_t columns = std::min(entry.low.size(), entry.high.size());
    std::string svg = "<svg class=\"wave\" viewBox=\"0 0 " + std::to_string(columns ? columns : 1) +
                      " 100\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"
                      "<line x1=\"0\" y1=\"50\" x2=\"" +
                      std::to_string(columns) + "\" y2=\"50\"/>";
    if (columns != 0) {
        std::string top, bottom;
        char point[48];
        for (size_t c = 0; c < columns; ++c) {
            // Samples beyond full scale are clamped, to stay inside the box.
            float hi = std::clamp(entry.high[c], -1.0f, 1.0f), lo = std::clamp(entry.low[c], -1.0f, 1.0f);
            // Silence still draws a hairline.
            if (hi - lo < 0.04f) hi = lo + 0.04f;
            // A sample v lands at y = 50 - 48v, as SVG's y grows downward: 1 gives 2, 0 gives 50
            // on the middle line, -1 gives 98. The widening above may lift hi to 1.04, which gives
            // 0.08 and is still inside the 100-high box.
            std::snprintf(point, sizeof point, "%s%zu %.1f", c == 0 ? "M" : "L", c, 50.0 - hi * 48.0);
            top += point;
            // Walks the lows from the last column back to 0, so that top followed by bottom runs
            // once round the shape and Z closes it at the first point.
            std::snprintf(point, sizeof point, "L%zu %.1f", columns - 1 - c,
                          50.0 - std::clamp(entry.low[columns - 1 - c], -1.0f, 1.0f) * 48.0);
            bottom += point;
        }
        svg += "<path d=\"" + top + bottom + "Z\"/>";
    }
    return svg + "</svg>";
}

}  // namespace

// Works byte by byte on UTF-8: bytes of a multi-byte character are all 0x80 or more, so none is
// mistaken for markup. Both quote marks are escaped too, which also suits a quoted attribute
// value.
std::string HtmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Newline and tab pass, and .quote's pre-line shows the line breaks; other controls,
            // carriage return included, become U+FFFD.
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
                out += "\uFFFD";
            } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                out += "\uFFFD";  // a C1 control
                // Skips the second byte, so the pair gives one replacement character; C2 A0, a
                // no-break space, is outside the range and is kept.
                ++i;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string SheetPage(const std::string& heading, const std::vector<SheetEntry>& entries, bool players)
{
    const std::string title = HtmlText(heading);
    // The style element works under default-src 'none' only because style-src allows inline
    // styles.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        title + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body class=\"" +
        (players ? "players" : "host") + "\">\n<h1>" + title + "</h1>\n<p class=\"count\">" +
        std::to_string(entries.size()) + (entries.size() == 1 ? " puzzle" : " puzzles") + "</p>\n<ol>\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const SheetEntry& e = entries[i];
        page += "<li><span class=\"n\">" + std::to_string(i + 1) + "</span>";
        // A players' item holds just its number and an empty ruled space; title, time, quote and
        // wave stay out of the markup, not merely hidden by style.
        if (players) {
            page += "<span class=\"answer\"></span></li>\n";
            continue;
        }
        page += "<div><div class=\"head\"><span class=\"title\">" + HtmlText(e.title) +
                "</span><span class=\"time\">" + Duration(e.seconds) + "</span></div><div class=\"quote\">" +
                HtmlText(e.quote) + "</div>" + Wave(e) + "</div></li>\n";
    }
    return page + "</ol>\n</body>\n</html>\n";
}
