// The one function each sample runtime library exports. It answers with the
// library's own file name, so the setup program can tell which library a
// LoadLibrary call really found.
#pragma once

#define SAMPLE_LIBRARY_FUNCTION "sample_library_name"

extern "C" typedef const char* (*sample_library_name_function)();
