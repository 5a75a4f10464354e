// Opening a library at first use.
#include "platform/core/dynlib.h"

#include <dlfcn.h>

// Loads the library with its symbols bound at once, then fills the slots in list order; a missing
// name ends the loop with earlier slots already written.
bool OpenLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols, bool alreadyLoaded)
{
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL | (alreadyLoaded ? RTLD_NOLOAD : 0));
    if (lib == nullptr) return false;
    for (const LibrarySymbol& s : symbols) {
        void* address = dlsym(lib, s.name);
        if (address == nullptr) {
            dlclose(lib);
            return false;
        }
        s.store(s.slot, address);
    }
    return true;
}
