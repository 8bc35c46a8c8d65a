// The installer image's services on POSIX systems: the program's own file through /proc, and
// the permissions of a program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool MakeExecutable(const std::string& path, std::string& reason) {
  if (chmod(path.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) == 0) return true;
  reason = std::strerror(errno);
  return false;
}
