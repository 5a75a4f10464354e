// Libraries the layer opens at first use rather than at exec, each described by
// one table of the functions it must have.  Internal to the layer.
#pragma once

#include <initializer_list>

// One function to look up, and the pointer that receives it.
struct LibrarySymbol {
    const char* name;
    void* slot;
    void (*store)(void* slot, void* address);
};

// An entry for the function name, stored into f, whose type comes from the
// library's own header.
template <class F>
LibrarySymbol Symbol(const char* name, F& f)
{
    return {name, &f,
            [](void* slot, void* address) { *static_cast<F*>(slot) = reinterpret_cast<F>(address); }};
}

// Opens soname and fills every entry; false, with the library closed again and
// the entries not to be used, if it cannot be opened or lacks one.  An open
// library stays loaded for the life of the process.  With alreadyLoaded, only a
// library the process has loaded already is taken.
bool OpenLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols,
                 bool alreadyLoaded = false);
