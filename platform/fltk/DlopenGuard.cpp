// Refuses every dlopen of the libraries linked with the FLTK backend (the linker redirects their
// calls here with --wrap=dlopen). libX11 would load the system's libXcursor and libfltk its
// libXrandr, pulling shared libraries and a second C library into a static program; refused,
// both carry on without them.
#include <dlfcn.h>

extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
