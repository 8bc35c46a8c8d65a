// The Win32 API for the files of this backend, which include it after every header of ours.
//
// <windows.h> defines macros with the names of constants and methods of the forms layer (DT_LEFT,
// MB_OK, DrawText, TextOut, MessageBox ...): seen before our headers they would rewrite them.
// Included last, the constants keep their values (the same as the system's) and the method names
// are freed below, so this backend calls the system's "A" functions by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DrawText
#undef TextOut
#undef MessageBox
#undef FindResource
#undef GetTempPath
#undef ShellExecute
#undef LoadCursor
#undef GetObject
#undef CreateWindow
