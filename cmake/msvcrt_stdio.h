// Read before every source of the Windows programs (-include): the printf
// family is then msvcrt.dll's own rather than the C99 one mingw-w64 links
// into each program, about 27 KB in INSTALL.EXE. libstdc++'s configuration
// header switches mingw's own back on, unconditionally, so asking for
// msvcrt's with a -D alone does not hold: these headers are read first and
// keep it. msvcrt.dll knows every conversion these programs use; a 64-bit
// number takes the PRI*64 macros, whose "I64" every msvcrt.dll reads ("ll"
// only those from Vista on).
#pragma once

#define __USE_MINGW_ANSI_STDIO 0
#include <inttypes.h>
#include <stdio.h>
