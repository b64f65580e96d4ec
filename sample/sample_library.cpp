// A sample runtime library. The four libraries of the set are this one source,
// built four times; SAMPLE_LIBRARY_NAME gives each its name.
#include "sample_library.h"

#ifndef SAMPLE_LIBRARY_NAME
#error "SAMPLE_LIBRARY_NAME must name the library, e.g. \"VB40032.DLL\""
#endif

extern "C" __declspec(dllexport) const char* sample_library_name() { return SAMPLE_LIBRARY_NAME; }
