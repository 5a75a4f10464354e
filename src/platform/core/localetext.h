// Text between the current locale's encoding and Windows-1252, the code page of
// the program's 8-bit text: the system's texts come in in the one, the program's
// texts go out to a terminal in it.
#pragma once

#include <cwchar>
#include <string>
#include <string_view>

// The locale's text as Windows-1252; a character the code page cannot hold, or a
// byte that is no character of the locale, becomes '?'.
std::string Cp1252FromLocale(std::string_view text);

// Windows-1252 text in the locale's encoding; a character the locale cannot
// write becomes '?'.
std::string LocaleFromCp1252(std::string_view text);

// The character of the locale's text that starts at text[at] into c, and its
// length in bytes; 0 if the bytes there are no character of the locale (state is
// then begun afresh, so the caller may give up one byte and go on).
size_t NextLocaleChar(std::string_view text, size_t at, std::mbstate_t& state, char32_t& c);
