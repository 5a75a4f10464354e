/*
 * Removes the folders by hand and flushes the findings before leaving, because _exit runs no
 * destructors and flushes no streams.
 */
#include "support/findings.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/files.h"

void ExitChild(std::initializer_list<const ScratchDir*> dirs, const std::string& findings)
{
    for (const ScratchDir* dir : dirs) {
        std::error_code ignored;
        std::filesystem::remove_all(dir->path(), ignored);
    }
    std::fputs(findings.c_str(), stderr);
    std::fflush(stderr);
    _exit(findings.empty() ? 0 : 1);
}
