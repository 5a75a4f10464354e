// The system's error texts, which come in the locale's encoding, as Windows-1252.
#include "platform/fileio.h"

#include <cstring>

#include "platform/core/localetext.h"

std::string SystemErrorText(int err)
{
    char buffer[256];
    // The GNU strerror_r: the text may be a static string rather than buffer.
    return Cp1252FromLocale(strerror_r(err, buffer, sizeof buffer));
}
