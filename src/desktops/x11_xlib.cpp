// Loading libX11.

#include "desktops/x11_xlib.h"

// Only # and ## below take the names, which keeps the macros of this header
// out of them.
#include "desktops/x11_xlib_calls.h"

#include <dlfcn.h>

namespace tobrin {

XlibTable g_xlib;

bool LoadXlib(const char* pszLibrary, std::string* pProblem) {
    void* pLibrary = dlopen(pszLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!pLibrary) {
        const char* pszWhy = dlerror();
        *pProblem = std::string("cannot load ") + pszLibrary;
        if (pszWhy)
            *pProblem += std::string(" (") + pszWhy + ")";
        return false;
    }
    XlibTable table;
    // dlsym gives an object pointer; POSIX makes it convertible to the
    // function's pointer type.
#define TOBRIN_XLIB_LOOKUP(name)                                                                   \
    table.p##name = reinterpret_cast<decltype(table.p##name)>(dlsym(pLibrary, #name));             \
    if (!table.p##name) {                                                                          \
        *pProblem = std::string(pszLibrary) + " has no " #name;                                    \
        dlclose(pLibrary);                                                                         \
        return false;                                                                              \
    }
    TOBRIN_XLIB_FUNCTIONS(TOBRIN_XLIB_LOOKUP)
#undef TOBRIN_XLIB_LOOKUP
    // Never closed from now on: Xlib keeps state (the error handler, the
    // displays) that the program may reach until it ends.
    g_xlib = table;
    return true;
}

} // namespace tobrin
