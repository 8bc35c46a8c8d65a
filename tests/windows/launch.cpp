// launch: starts a Windows program the way that a test needs it started, waits for its end and
// ends with its exit code (or 125 when it cannot be started).
//
//   launch --no-window PROGRAM [ARGUMENTS...]
//       PROGRAM gets a console of its own that has no window, and this program's standard handles.
//       A console needs no display then, also under Wine: a test program can try the console
//       services on it where no X server runs.
//   launch --detached PROGRAM [ARGUMENTS...]
//       PROGRAM gets no console and no standard handles at all, as a windowed program has where
//       it must find the console of the one that started it by itself (a command prompt on
//       Windows). Wine would otherwise hand a windowed program its starter's console.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// An argument as the C run-time's parser reads it back: quoted where it holds blanks or quotes,
// with the backslashes before a quote doubled.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const bool noWindow = argc >= 3 && std::strcmp(argv[1], "--no-window") == 0;
  const bool detached = argc >= 3 && std::strcmp(argv[1], "--detached") == 0;
  if (!noWindow && !detached) {
    std::fprintf(stderr, "usage: launch --no-window | --detached PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  std::string commandLine;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) commandLine += ' ';
    commandLine += Quoted(argv[i]);
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (noWindow) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, noWindow ? TRUE : FALSE,
                      noWindow ? CREATE_NO_WINDOW : DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "launch: cannot start %s (error %lu)\n", commandLine.c_str(),
                 GetLastError());
    return 125;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 125;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
