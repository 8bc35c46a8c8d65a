// System services on Windows: the temporary folder and the local time are the system's own, and
// drive paths are themselves.
#include <vector>

#include "SystemServices.h"
#include "WinApi.h"

std::string GetTempPath() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    // The system names no folder: the current one, as a relative name does.
    if (length == 0) return ".\\";
    if (length < buffer.size()) {
      std::string path(buffer.data(), length);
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
