// The installer image's services on POSIX systems: the program's own file through /proc.
#include <unistd.h>

#include <string>
#include <vector>

#include "InstallerImage.h"

std::string ExecutableFileName() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);  // the name may have been cut: try with more room
  }
}
