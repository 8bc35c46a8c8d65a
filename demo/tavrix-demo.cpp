// tavrix-demo: the stand-in for the client program that the demo installer carries.
//
// Started, it says on standard output that it was installed and started, and writes the marker
// file "tavrix.started" into its own folder (found through /proc/self/exe, on Windows through
// GetModuleFileNameA), replacing an
// earlier one, so that a test can see that the installed program ran and where. The marker
// holds three lines:
//
//   Tavrix demo started
//   time 2025-01-31 14:05:09
//   program /home/user/Tavrix/tavrix.exe
//
// The time is local. Exit status 0, or 1 when the program cannot find its own file or write
// the marker (the reason goes to standard error).
//
// It is a static program (see demo/CMakeLists.txt) and uses only the C library's plain calls
// (on Windows the system's own), so that it stays small inside the demo image.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr const char* MarkerName = "tavrix.started";

#ifdef _WIN32

std::string LocalTimeNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

// The program's own file; false when the system cannot name it (or only cut short).
bool OwnFile(std::string& self) {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return false;
  self.assign(path, length);
  return true;
}

// Writes text as the whole of the file at path, replacing an earlier one.
bool WriteMarker(const std::string& path, const std::string& text) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool written =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) != 0 &&
      wrote == text.size();
  return CloseHandle(file) != 0 && written;
}

std::size_t FolderEnd(const std::string& self) { return self.find_last_of("\\/:") + 1; }

std::string LastReason() { return "system error " + std::to_string(GetLastError()); }

#else

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "unknown";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Writes all of text to fd; false when the system takes less.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool OwnFile(std::string& self) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) return false;
  self.assign(path, static_cast<std::size_t>(length));
  return true;
}

bool WriteMarker(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && WriteAll(fd, text);
  return fd >= 0 && close(fd) == 0 && written;
}

std::size_t FolderEnd(const std::string& self) { return self.rfind('/') + 1; }

std::string LastReason() { return std::strerror(errno); }

#endif

}  // namespace

int main() {
  std::string self;
  if (!OwnFile(self)) {
    std::fprintf(stderr, "tavrix-demo: cannot find its own file: %s\n", LastReason().c_str());
    return 1;
  }
  const std::string marker = self.substr(0, FolderEnd(self)) + MarkerName;
  const bool written = WriteMarker(
      marker, "Tavrix demo started\ntime " + LocalTimeNow() + "\nprogram " + self + "\n");
  if (!written) {
    std::fprintf(stderr, "tavrix-demo: cannot write %s\n", marker.c_str());
    return 1;
  }
  std::printf("Tavrix is installed and running: %s\n", self.c_str());
  return 0;
}
