#pragma once
// pid_t, the number of a process as the system gives it, on every system the core builds for.

#include <sys/types.h>

#ifdef _MSC_VER
using pid_t = int;  // Microsoft's C library has no pid_t; mingw's has it as an int
#endif
