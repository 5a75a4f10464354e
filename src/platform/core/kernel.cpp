// The executable's own path and string concatenation.
#include <unistd.h>

#include <cstring>

#include "platform/windows.h"

// Finds the running executable's path through /proc and appends strings with strcat, whose target
// must have room for both.
int GetModuleFileName(HINSTANCE, LPSTR lpFilename, int nSize)
{
    if (nSize <= 0) return 0;
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) {
        lpFilename[0] = '\0';
        return 0;
    }
    // readlink adds no terminator, so a byte is reserved for it: nSize 5 keeps at most 4.
    const int kept = static_cast<int>(n) < nSize - 1 ? static_cast<int>(n) : nSize - 1;
    std::memcpy(lpFilename, path, static_cast<size_t>(kept));
    lpFilename[kept] = '\0';
    return kept;
}

LPSTR lstrcat(LPSTR lpString1, LPCSTR lpString2) { return std::strcat(lpString1, lpString2); }
