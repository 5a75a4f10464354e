// Libraries the layer opens at first use rather than at exec.  Internal to the layer.
#pragma once

#include <dlfcn.h>

// Looks name up in lib into f, whose type comes from the library's own header.
template <class F>
bool Resolve(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}
