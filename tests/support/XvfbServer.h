// A virtual X server (Xvfb) of its own for a test or a benchmark: started on a free display
// number (Xvfb picks it and reports it through a pipe once it accepts clients), ended with the
// object. Needs the Xvfb program (Debian package xvfb).
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

class TXvfbServer {
 public:
  // Starts the server with one 1024 x 768 screen of 24 bits; raises std::runtime_error when it
  // cannot be started or does not report its display within 10 seconds.
  TXvfbServer();
  // Ends the server (SIGTERM, then SIGKILL if it lingers) and waits for it.
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  // The display's name, ":N".
  const std::string& Display() const { return FDisplay; }
  pid_t Pid() const { return FPid; }
  // Ends the server now (for tests of a lost connection); the destructor then does nothing.
  void Kill();

 private:
  pid_t FPid = -1;
  std::string FDisplay;
};
