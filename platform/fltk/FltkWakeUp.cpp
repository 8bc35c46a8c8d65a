#include "FltkWakeUp.h"

#include "FltkX.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

int GWakeUp[2] = {-1, -1};

void Drain(int fd, void* /*data*/) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void StartWakeUps() {
  if (GWakeUp[0] >= 0 || pipe2(GWakeUp, O_NONBLOCK | O_CLOEXEC) != 0) return;
  Fl::add_fd(GWakeUp[0], FL_READ, &Drain);
}

void StopWakeUps() {
  if (GWakeUp[0] < 0) return;
  Fl::remove_fd(GWakeUp[0]);
  close(GWakeUp[0]);
  close(GWakeUp[1]);
  GWakeUp[0] = GWakeUp[1] = -1;
}

void WakeEventLoop() {
  const char byte = 0;
  if (GWakeUp[1] >= 0 && write(GWakeUp[1], &byte, 1) < 0) {
    // The pipe is full: the loop wakes up all the same.
  }
}
