// The shell's "open" on Windows: ShellExecuteA itself.
#include "Shell.h"
#include "WinApi.h"

namespace {

std::function<void(const std::string&, const std::string&)>& Hook() {
  static std::function<void(const std::string&, const std::string&)> hook;
  return hook;
}

}  // namespace

void SetShellExecuteHook(
    std::function<void(const std::string& verb, const std::string& file)> hook) {
  Hook() = std::move(hook);
}

void ShellExecute(const std::string& verb, const std::string& file) {
  if (Hook()) {
    Hook()(verb, file);
    return;
  }
  if (file.empty()) return;
  // The result (an instance value above 32 on success) is not reported: the caller ignores it.
  ShellExecuteA(nullptr, verb.c_str(), file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A file's name, not a permission bit, makes it a program on Windows.
void MarkExecutable(const std::string& /*file*/) {}
