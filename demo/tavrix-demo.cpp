// tavrix-demo: the stand-in for the client program that the demo installer carries.
//
// Started, it says on standard output that it was installed and started, and writes the marker
// file "tavrix.started" into its own folder (found through /proc/self/exe), replacing an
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
// It is a static program (see demo/CMakeLists.txt) and uses only the C library's plain calls,
// so that it stays small inside the demo image.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr const char* MarkerName = "tavrix.started";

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

}  // namespace

int main() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) {
    std::fprintf(stderr, "tavrix-demo: cannot find its own file: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string self(path, static_cast<std::size_t>(length));
  const std::string marker = self.substr(0, self.rfind('/') + 1) + MarkerName;
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && WriteAll(fd, "Tavrix demo started\ntime " + LocalTimeNow() +
                                                   "\nprogram " + self + "\n");
  if (fd >= 0 && close(fd) != 0) return 1;
  if (!written) {
    std::fprintf(stderr, "tavrix-demo: cannot write %s\n", marker.c_str());
    return 1;
  }
  std::printf("Tavrix is installed and running: %s\n", self.c_str());
  return 0;
}
