// The installer image's services on Windows: the program's own file through GetModuleFileNameA.
// Any file can be started there, so a program needs no permissions of its own.
#include <string>
#include <vector>

#include "InstallerImage.h"
#include "WinApi.h"

std::string ExecutableFileName() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A name that fills the buffer was cut: try with more room.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool MakeExecutable(const std::string& /*path*/, std::string& /*reason*/) { return true; }
