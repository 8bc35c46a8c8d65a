// System services on Windows: the temporary folder and the local time are the system's own, and
// drive paths are themselves.
#include <vector>

#include "SystemServices.h"
#include "WinApi.h"

namespace {

// The text in the system's code page; false when the code page lacks one of its characters.
// substitute: such a character becomes "?" (never a look-alike) and the result is given anyway.
bool ToCodePage(const std::wstring& wide, std::string& narrow, bool substitute) {
  narrow.clear();
  if (wide.empty()) return true;
  // Where the code page is UTF-8 it holds every character, and the system takes no flags then.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = static_cast<int>(wide.size());
  BOOL lacking = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0,
                                       utf8 ? nullptr : "?", utf8 ? nullptr : &lacking);
  if (size <= 0) return false;
  narrow.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_ACP, flags, wide.data(), length, narrow.data(), size, utf8 ? nullptr : "?",
                      utf8 ? nullptr : &lacking);
  if (lacking && !substitute) narrow.clear();
  return !lacking;
}

}  // namespace

std::string AnsiPathOf(const std::wstring& path) {
  std::string narrow;
  if (ToCodePage(path, narrow, false)) return narrow;
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring shortPath(size, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), size);
    if (length > 0 && length < size) {
      shortPath.resize(length);
      if (ToCodePage(shortPath, narrow, false)) return narrow;
    }
  }
  ToCodePage(path, narrow, true);
  return narrow;
}

std::string GetTempPath() {
  // Asked for in UTF-16: the system's own conversion of a folder whose name the code page lacks
  // (a user's name in another script) names another folder, or none.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // The system names no folder: the current one, as a relative name does.
    if (length == 0) return ".\\";
    if (length < buffer.size()) {
      std::string path = AnsiPathOf(std::wstring(buffer.data(), length));
      if (path.empty()) return ".\\";
      if (path.back() != '\\' && path.back() != '/') path += '\\';
      return path;
    }
    buffer.resize(length + 1);  // the length asked for, with its terminating zero
  }
}

TSystemTime GetLocalTime() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  TSystemTime t;
  t.Year = now.wYear;
  t.Month = now.wMonth;
  t.Day = now.wDay;
  t.Hour = now.wHour;
  t.Minute = now.wMinute;
  t.Second = now.wSecond;
  t.Milliseconds = now.wMilliseconds;
  return t;
}

std::string GetHomePath() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableA("USERPROFILE", buffer, sizeof buffer);
  if (length > 0 && length < sizeof buffer) {
    const DWORD attributes = GetFileAttributesA(buffer);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::string(buffer, length);
    }
  }
  return "C:\\";
}

std::string MapDrivePath(const std::string& path) { return path; }
