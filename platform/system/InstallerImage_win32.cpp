// The installer image's services on Windows: the program's own file through GetModuleFileNameW.
// Any file can be started there, so a program needs no permissions of its own.
#include <string>
#include <vector>

#include "InstallerImage.h"
#include "WinApi.h"

std::string ExecutableFileName() {
  // Asked for in UTF-16: a program in a folder whose name the code page lacks (the downloads of
  // a user whose name is in another script) would else look for its image under another name.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A name that fills the buffer was cut: try with more room.
    if (length < buffer.size()) return AnsiPathOf(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool MakeExecutable(const std::string& /*path*/, std::string& /*reason*/) { return true; }
