// The system's reason for a failure, in the code page of the program's text.
#pragma once

#include <string>

// strerror's text for the error number err, converted from the encoding of the
// current locale to Windows-1252; a character the code page cannot hold, or a
// byte that is no character of the locale, becomes '?'.
std::string SystemErrorText(int err);
