// Text at the companion's boundary (puzzle text as UTF-8 is the layer's
// Utf8FromCp1252): the locale's encoding on the command line, in
// files and on the terminal (UTF-8 for JSON and for the text files it writes);
// Windows-1252 inside puzzles, as the window keeps it.
#pragma once

#include <string>
#include <string_view>

// Text in the locale's encoding (from the command line or a file) as Windows-1252.
// False, with problem naming the first character the code page has no form for
// (or saying where the text is no text of the locale), if it cannot be done.
bool Cp1252FromLocaleText(std::string_view text, std::string& out, std::string& problem);
// The same for UTF-8 text, whatever the locale (a manifest's).
bool Cp1252FromUtf8Text(std::string_view text, std::string& out, std::string& problem);

// Text in the locale's encoding, such as a system error's reason, as UTF-8; what
// is no character of the locale becomes U+FFFD.
std::string Utf8FromLocale(std::string_view text);

// Each letter as its capital within the code page, as the quote field turns what
// is typed into it: 'ÿ' becomes 'Ÿ', while 'ß' and 'µ', whose capitals the code
// page lacks, stay.
std::string UppercaseCp1252(std::string_view bytes);

// Every line break (LF, CR LF or a lone CR) as CR LF, the way the quote field
// reports a line typed with Enter; and back, CR LF as LF.
std::string ToCrLf(std::string_view text);
std::string ToLf(std::string_view text);

// A title (Windows-1252) made fit for a file name in the locale's encoding: '/'
// and control characters become '_'; an empty title, "." and ".." become "_", and
// a leading '.' (a hidden file) becomes '_'.
std::string TitleForFileName(std::string_view title);
// The same for a recording's title tag, UTF-8 as tags are: '/', control
// characters and bytes that are no UTF-8 become '_'.
std::string TagForFileName(std::string_view tag);

// Text in the locale's encoding as it may go to a terminal: each control
// character (C0, DEL, C1) written as an escape, as ls -b writes one ("\n", "\t",
// "\033"), and a backslash as "\\"; line feeds kept when keepLineFeeds.  Bytes
// that are no character of the locale stay as they are, but for 0x80-0x9F.
std::string EscapeControls(std::string_view text, bool keepLineFeeds = false);

// A JSON string for bytes that may not be UTF-8, such as a file name: valid UTF-8
// as it is, every other byte b as the lone surrogate U+DC00 + b (so a reader that
// knows the convention, as Python's os.fsencode does, gets the bytes back).
std::string JsonStringOfBytes(std::string_view bytes);
