// System services other than files: the temporary folder and the local time.
#pragma once

#include <cstdint>
#include <string>

// The user's temporary folder with a trailing separator: $TMPDIR when it names a directory,
// else /tmp. Windows: GetTempPathW (TMP, TEMP, the user's profile or the Windows folder, as the
// system decides; the current folder, ".\\", when it names none), as AnsiPathOf (WinApi.h) gives
// it in the system's code page.
std::string GetTempPath();

struct TSystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Milliseconds = 0;
};

// The local time (Windows: GetLocalTime).
TSystemTime GetLocalTime();

// The user's home folder: $HOME when it names a directory, else the account's. Windows:
// %USERPROFILE%, else "C:\\".
std::string GetHomePath();

// The local path that a drive path of the descriptions stands for: drive "c:" is the user's home
// folder and every "\" a "/" ("c:\Tavrix\tavrix.exe" -> "<home>/Tavrix/tavrix.exe"). Paths
// without a drive only get their separators turned. Windows: the path itself, unchanged.
std::string MapDrivePath(const std::string& path);
