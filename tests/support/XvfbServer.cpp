/*
 * Forks a child that runs Xvfb with -displayfd 3, then reads the display number it writes on a
 * pipe until a newline arrives or ten seconds pass, and stores it as ":N". Kill ends and reaps
 * that child and clears FPid, so the destructor's later call does nothing.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr int StartTimeoutMs = 10'000;

}  // namespace

TXvfbServer::TXvfbServer() {
  int report[2];
  // O_CLOEXEC closes both ends at exec; the dup2 to 3 gives the server a copy without that flag.
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("Xvfb: cannot make a pipe");
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("Xvfb: cannot fork");
  }
  if (pid == 0) {
    // The display number goes to descriptor 3; the server's chatter goes nowhere.
    dup2(report[1], 3);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  FPid = pid;
  // With the parent's write end closed, a failed exec (exit 127) makes read return 0 at once
  // instead of waiting for the deadline.
  close(report[1]);
  std::string number;
  pollfd entry{report[0], POLLIN, 0};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
  // Reads may split the report, e.g. "1" then "2\n" give "12\n" and so ":12".
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[32];
    const ssize_t got = read(report[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  if (number.empty() || number.back() != '\n') {
    Kill();
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  number.pop_back();
  FDisplay = ":" + number;
}

TXvfbServer::~TXvfbServer() { Kill(); }

void TXvfbServer::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  // Waits up to 200 × 10 ms = 2 s before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    const pid_t done = waitpid(FPid, &status, WNOHANG);
    // ECHILD means the child was already reaped.
    if (done == FPid || (done < 0 && errno == ECHILD)) {
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}
