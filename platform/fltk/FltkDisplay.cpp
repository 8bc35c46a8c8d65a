#include "FltkDisplay.h"

#include "FltkX.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Forms.h"
#include "TempFiles.h"

namespace {

// The line written when the connection is lost, made while the display opens so that the end
// itself only writes it.
char GLostMessage[512] = "lost the connection to the display\n";

// The end of the program when the display is gone. Nothing of FLTK or Xlib can be used any more
// (each call would fail again), and the event loop never returns, so the normal shut-down cannot
// run: the temporary files that the program holds are deleted here, from the process-wide list
// (TempFiles.h), then the program ends without running anything else of its own.
[[noreturn]] void EndForLostDisplay(const char* message) {
  DeleteRegisteredTempFiles();
  if (write(STDERR_FILENO, message, std::strlen(message)) < 0) {
    // Nothing more can be reported.
  }
  _exit(ExitCodeNoDisplay);
}

int ConnectionLost(Display* /*display*/) { EndForLostDisplay(GLostMessage); }

void FatalError(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(message, sizeof message - 1, format, args);
  va_end(args);
  if (length >= 0) {
    const std::size_t end = std::strlen(message);
    if (end == 0 || message[end - 1] != '\n') std::strcat(message, "\n");
  }
  EndForLostDisplay(length >= 0 ? message : GLostMessage);
}

}  // namespace

void OpenDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw ENoDisplay("cannot open display: DISPLAY is not set");
  Display* display = XOpenDisplay(name);
  if (!display) throw ENoDisplay(std::string("cannot open display ") + name);
  std::snprintf(GLostMessage, sizeof GLostMessage, "%s: lost the connection to display %s\n",
                program_invocation_short_name, name);
  fl_open_display(display);
  // After FLTK's, which would end the program without cleaning up.
  XSetIOErrorHandler(&ConnectionLost);
  Fl::fatal = &FatalError;
}
