// The Windows API for the Windows files of this layer and of the Win32 backend: <windows.h> and
// <shellapi.h>, without the macros that would rename this code base's own functions.
//
// The system's headers map names such as DeleteFile, MoveFile or FindResource to their "A" or
// "W" function by macro, which would turn a declaration or call of ours of the same name into one
// of the system's. After this header those names are ours; the system's functions are called by
// their full names (DeleteFileA, MoveFileA, FindResourceA, ...), as the code here always does.
#pragma once

#ifndef _WIN32
#error "WinApi.h is for Windows builds only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#undef DeleteFile
#undef DrawText
#undef FindResource
#undef GetFileAttributes
#undef GetFullPathName
#undef GetObject
#undef GetTempPath
#undef LoadIcon
#undef MessageBox
#undef MoveFile
#undef RegisterClass
#undef ReplaceFile
#undef SetProp
#undef ShellExecute
#undef TextOut

#include <string>

// The name in the system's code page (the code page of every path of this program) of a path that
// the system gives in UTF-16: the path itself where the code page holds all of its characters;
// else its short form, where the system keeps one whose names the code page holds; else the path
// with "?" for each character that the code page lacks, which no file name holds, so that a call
// that uses it fails instead of reaching a file of a look-alike name (the system's own conversion
// writes a Polish "L with stroke" as a plain "L"). (SystemServices_win32.cpp)
std::string AnsiPathOf(const std::wstring& path);
