// Text between the current locale's encoding and Windows-1252, the code page of
// the program's 8-bit text: the system's texts come in in the one, the program's
// texts go out to a terminal in it.
#pragma once

#include <string>
#include <string_view>

// The locale's text as Windows-1252; a character the code page cannot hold, or a
// byte that is no character of the locale, becomes '?'.
std::string Cp1252FromLocale(std::string_view text);

// Windows-1252 text in the locale's encoding; a character the locale cannot
// write becomes '?'.
std::string LocaleFromCp1252(std::string_view text);
