/*
 * Drives FLTK windows on a virtual X server for tests and reads back what they show. The
 * environment starts the server, points DISPLAY at it and only then makes the widget set, so
 * FLTK's connection, fl_display, goes to that server, and the helpers here use that connection.
 * Synthetic mouse, key, focus and close events go out through XSendEvent to this program's own
 * windows and are handled before the call returns, so a test sees their effect at once. Timed
 * steps (Later) and waits (WaitUntil) turn the same event loop. InOtherProgram forks a second X
 * client whose answer comes back through a pipe.
 */
#include "FltkTestSupport.h"

#include <FL/Fl.H>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "FltkWidgets.h"

void TFltkTestEnvironment::SetUp() {
  FServer = std::make_unique<TXvfbServer>();
  // Any DISPLAY the test run had is overwritten, before the widget set opens its connection.
  setenv("DISPLAY", FServer->Display().c_str(), 1);
  FWidgetSet = std::make_unique<TFltkWidgetSet>();
}

void TFltkTestEnvironment::TearDown() {
  // The widget set goes first, while the display connection it uses is still open.
  FWidgetSet.reset();
  // The connection goes before the server, which would otherwise end the program as a lost
  // display does.
  fl_close_display();
  FServer.reset();
}

namespace FltkTest {

namespace {

// The X server's time now, read from the time stamp of a property change on a window of our
// own. Synthetic events carry it: the server refuses a selection owner whose time lies in its
// future, and FLTK takes the times of presses for its double clicks.
Time ServerTime() {
  // Made on the first call and kept for the whole program: 1x1, InputOnly and at -10,-10, so it
  // never shows or takes input.
  static Window clock = None;
  static const Atom property = XInternAtom(fl_display, "TAVRIX_TEST_CLOCK", False);
  if (clock == None) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clock = XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), -10, -10, 1, 1, 0, 0,
                          InputOnly, CopyFromParent, CWEventMask, &attributes);
  }
  const unsigned char byte = 0;
  // Replacing the one-byte property makes the server send a PropertyNotify stamped with its time;
  // XSync makes sure the event has arrived before the queue is searched.
  XChangeProperty(fl_display, clock, property, XA_STRING, 8, PropModeReplace, &byte, 1);
  XSync(fl_display, False);
  XEvent event;
  Time now = CurrentTime;
  // Every waiting notice for this window is taken off the queue and the last one wins; if none
  // came, CurrentTime is returned.
  while (XCheckTypedWindowEvent(fl_display, clock, PropertyNotify, &event)) {
    now = event.xproperty.time;
  }
  return now;
}

// Turns a point in the window's coordinates into root coordinates through rootX and rootY, and
// returns the root window for the event's root field.
Window RootPoint(Fl_Window& window, int x, int y, int& rootX, int& rootY) {
  Window child = None;
  XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), x, y,
                        &rootX, &rootY, &child);
  return RootWindow(fl_display, fl_screen);
}

void Deliver(Fl_Window& window, XEvent& event) {
  // An event mask of 0 sends the event to the client that made the window, this program; the sync
  // and the FLTK calls then have it handled and its repaint flushed.
  XSendEvent(fl_display, fl_xid(&window), False, 0, &event);
  XSync(fl_display, False);
  Fl::check();
  Fl::flush();
}

// The X mask of a held button.
unsigned ButtonMask(int button) { return static_cast<unsigned>(Button1Mask << (button - 1)); }

}  // namespace

void Settle() {
  // Several rounds, because handling one batch of events can queue further requests and events.
  for (int round = 0; round < 4; ++round) {
    XSync(fl_display, False);
    Fl::check();
    Fl::flush();
  }
  for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
    XWindowAttributes attributes{};
    // Each window gets up to 200 turns of at most 10 ms, about two seconds, to become viewable
    // with no damage left; one that does not is passed over without a failure.
    for (int i = 0; i < 200; ++i) {
      XGetWindowAttributes(fl_display, fl_xid(window), &attributes);
      if (attributes.map_state == IsViewable && !window->damage()) break;
      Fl::wait(0.01);
      Fl::flush();
    }
  }
  XSync(fl_display, False);
  Fl::check();
  Fl::flush();
  XSync(fl_display, False);
}

Fl_Window* WindowOf(const TWinControl& control) {
  Fl_Widget* widget = FltkWidgetOf(control);
  return widget ? TopWindow(widget) : nullptr;
}

uint32_t TShot::Pixel(int x, int y) const {
  // Grabbed pixels keep only 24 bits, so the out-of-range value 0xFFFFFFFF never equals a real
  // colour.
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0xFFFFFFFF;
  return FPixels[static_cast<std::size_t>(y * FWidth + x)];
}

int TShot::Count(const TRect& rect, uint32_t rgb) const {
  int count = 0;
  // Right and Bottom are exclusive; points outside the window read as 0xFFFFFFFF and so never
  // match a 24-bit colour.
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) count += Pixel(x, y) == rgb;
  }
  return count;
}

int TShot::TopRowOf(const TRect& rect, uint32_t rgb) const {
  // Rows top down, each row left to right, so the first match gives the row; an empty rectangle
  // gives -1.
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) {
      if (Pixel(x, y) == rgb) return y;
    }
  }
  return -1;
}

std::vector<uint32_t> TShot::Colours(const TRect& rect) const {
  std::vector<uint32_t> colours;
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) {
      const uint32_t pixel = Pixel(x, y);
      // Colours keep the order of their first occurrence; points outside the window are skipped.
      if (pixel != 0xFFFFFFFF &&
          std::find(colours.begin(), colours.end(), pixel) == colours.end()) {
        colours.push_back(pixel);
      }
    }
  }
  return colours;
}

TShot Grab(Fl_Window& window) {
  // Settling first makes the server hold the latest paint of every window before it is read.
  Settle();
  const int width = window.w(), height = window.h();
  XImage* image = XGetImage(fl_display, fl_xid(&window), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // If XGetImage fails, the shot keeps the window's size with every pixel 0xFFFFFFFF.
  std::vector<uint32_t> pixels(static_cast<std::size_t>(width * height), 0xFFFFFFFF);
  if (image) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Only the low 24 bits of each pixel value are kept, as 0xRRGGBB.
        pixels[static_cast<std::size_t>(y * width + x)] =
            static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      }
    }
    XDestroyImage(image);
  }
  return TShot(width, height, std::move(pixels));
}

void SendButton(Fl_Window& window, int x, int y, int button, bool press, bool sameClick) {
  // FLTK counts presses of one button close in time and place as one click sequence; a press
  // that begins a new one is told so, as if the user had waited.
  if (press && !sameClick) Fl::event_is_click(0);
  XEvent event{};
  XButtonEvent& b = event.xbutton;
  b.type = press ? ButtonPress : ButtonRelease;
  b.display = fl_display;
  b.window = fl_xid(&window);
  b.root = RootPoint(window, x, y, b.x_root, b.y_root);
  b.subwindow = None;
  // A fresh server time for each event, so a press and its release differ in time and FLTK can
  // measure the gap between presses.
  b.time = ServerTime();
  b.x = x;
  b.y = y;
  // X reports the state from before the event: nothing held at a press, the button itself at its
  // release. Button 3 gives Button1Mask << 2, which is Button3Mask.
  b.state = press ? 0 : ButtonMask(button);
  b.button = static_cast<unsigned>(button);
  b.same_screen = True;
  Deliver(window, event);
}

void Click(Fl_Window& window, int x, int y, int button) { Click(window, x, y, x, y, button); }

void Click(Fl_Window& window, int pressX, int pressY, int releaseX, int releaseY, int button) {
  SendButton(window, pressX, pressY, button, true);
  SendButton(window, releaseX, releaseY, button, false);
}

void DoubleClick(Fl_Window& window, int x, int y, int button) {
  SendButton(window, x, y, button, true);
  SendButton(window, x, y, button, false);
  // This press continues the click sequence instead of resetting it, so FLTK counts it as the
  // second click.
  SendButton(window, x, y, button, true, true);
  SendButton(window, x, y, button, false);
}

void SendMotion(Fl_Window& window, int x, int y, unsigned state) {
  XEvent event{};
  XMotionEvent& m = event.xmotion;
  m.type = MotionNotify;
  m.display = fl_display;
  m.window = fl_xid(&window);
  m.root = RootPoint(window, x, y, m.x_root, m.y_root);
  m.subwindow = None;
  m.time = ServerTime();
  m.x = x;
  m.y = y;
  m.state = state;
  m.same_screen = True;
  Deliver(window, event);
}

void SendKey(Fl_Window& window, KeySym key, unsigned state) {
  // Press and release are sent and handled one after the other, each with its own server time.
  for (const bool press : {true, false}) {
    XEvent event{};
    XKeyEvent& k = event.xkey;
    k.type = press ? KeyPress : KeyRelease;
    k.display = fl_display;
    k.window = fl_xid(&window);
    k.root = RootWindow(fl_display, fl_screen);
    k.subwindow = None;
    k.time = ServerTime();
    k.state = state;
    // The keycode comes from the server's keyboard mapping; a keysym bound to no key gives 0.
    k.keycode = XKeysymToKeycode(fl_display, key);
    k.same_screen = True;
    Deliver(window, event);
  }
}

void FocusElsewhereAndBack(Fl_Window& window) {
  // FocusOut then FocusIn on the same window; NotifyNonlinear marks the focus as having gone to an
  // unrelated window.
  for (const int type : {FocusOut, FocusIn}) {
    XEvent event{};
    XFocusChangeEvent& f = event.xfocus;
    f.type = type;
    f.display = fl_display;
    f.window = fl_xid(&window);
    f.mode = NotifyNormal;
    f.detail = NotifyNonlinear;
    Deliver(window, event);
  }
}

void ClickControl(const TWinControl& control) {
  Fl_Widget* widget = FltkWidgetOf(control);
  Fl_Window* window = widget ? TopWindow(widget) : nullptr;
  if (!window) {
    ADD_FAILURE() << control.Name() << " has no widget in a window";
    return;
  }
  // Settling first lets layout and mapping finish, so the geometry read is the one shown.
  Settle();
  Click(*window, widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
}

void MovePointer(Fl_Window& window, int x, int y) {
  // With None as source, the pointer moves unconditionally, to x, y in the window's coordinates;
  // the resulting motion reaches the program through the server.
  XWarpPointer(fl_display, None, fl_xid(&window), 0, 0, 0, 0, x, y);
  Settle();
}

TCursorShot ShownCursor() {
  // Syncing first makes the server apply cursor changes asked for earlier.
  XSync(fl_display, False);
  TCursorShot shot;
  XFixesCursorImage* image = XFixesGetCursorImage(fl_display);
  // Without an image the shot stays all zero, with no pixels.
  if (!image) return shot;
  shot.Width = image->width;
  shot.Height = image->height;
  shot.HotX = image->xhot;
  shot.HotY = image->yhot;
  for (int i = 0; i < shot.Width * shot.Height; ++i) {
    // XFixes gives ARGB pixels as unsigned long, which may be wider than 32 bits; only the low 32
    // are kept.
    shot.Argb.push_back(static_cast<uint32_t>(image->pixels[i] & 0xFFFFFFFF));
  }
  XFree(image);
  return shot;
}

TCursorShot FontCursorShot(Fl_Window& window, unsigned shape) {
  const Cursor cursor = XCreateFontCursor(fl_display, shape);
  XDefineCursor(fl_display, fl_xid(&window), cursor);
  const TCursorShot shot = ShownCursor();
  XFreeCursor(fl_display, cursor);
  return shot;
}

std::string InOtherProgram(const std::function<std::string(Display*)>& body) {
  int pipeEnds[2];
  // A pipe failure comes back as text, just like the child's own answers.
  if (pipe(pipeEnds) != 0) return "pipe failed";
  // Syncing before the fork makes the server handle this program's requests, such as taking the
  // clipboard, before any request of the child.
  XSync(fl_display, False);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    // The child opens its own connection from DISPLAY and ends with _exit, which skips the atexit
    // handlers and static destructors it shares with the parent.
    Display* display = XOpenDisplay(nullptr);
    const std::string out = display ? body(display) : std::string("no display");
    // Everything asked of the server is done before the connection goes with the process.
    if (display) XSync(display, False);
    if (write(pipeEnds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent closes its write end, so a read returns 0 once the child's end closes.
  close(pipeEnds[1]);
  std::string out;
  bool ended = false;
  WaitUntil([&] {
    pollfd entry{pipeEnds[0], POLLIN, 0};
    // A zero timeout keeps poll from blocking; WaitUntil turns the event loop between calls so
    // this program can answer the child. End of file or a read error stops the wait; after
    // WaitUntil's five seconds, what has come so far is returned.
    while (poll(&entry, 1, 0) > 0) {
      char buffer[256];
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got <= 0) {
        ended = true;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return ended;
  });
  close(pipeEnds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

bool NextEventOf(Display* display, int type, XEvent& event) {
  // 200 rounds of draining the queue and sleeping 10 ms, about two seconds; events of other types
  // are dropped.
  for (int i = 0; i < 200; ++i) {
    while (XPending(display)) {
      XNextEvent(display, &event);
      if (event.type == type) return true;
    }
    usleep(10000);
  }
  return false;
}

std::string ClipboardOfOtherProgram() {
  return InOtherProgram([](Display* display) -> std::string {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "TAVRIX_TEST", False);
    // Asks the owner to store the clipboard as UTF8_STRING in the property on this window; the
    // answer is a SelectionNotify whose property is None on refusal.
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XEvent event;
    if (!NextEventOf(display, SelectionNotify, event)) return "no answer";
    if (event.xselection.property == None) return "refused";
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 1 << 20 32-bit units and deletes the property; with format 8, items is the byte
    // count.
    XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                       &items, &after, &data);
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
  });
}

void CloseWindow(Fl_Window& window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = fl_xid(&window);
  event.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(fl_display, fl_xid(&window), False, 0, &event);
  Settle();
}

namespace {
// A pipe that the event loop watches: a step wakes the loop that ran it through it.
int GWakeUp[2] = {-1, -1};

// The descriptor is non-blocking, so reading until read fails drains every waiting byte without
// stalling the loop.
void WokenUp(int fd, void* /*data*/) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

void RunLater(void* data) {
  // The step was allocated by Later and is owned here: run once, then deleted.
  auto* step = static_cast<std::function<void()>*>(data);
  (*step)();
  delete step;
  // The step handled its events itself; the loop that ran it would otherwise wait for the next
  // one before it looks at what they changed (a menu that is done, a box that closed).
  if (GWakeUp[0] < 0 && pipe2(GWakeUp, O_NONBLOCK | O_CLOEXEC) == 0) {
    Fl::add_fd(GWakeUp[0], FL_READ, &WokenUp);
  }
  const char byte = 0;
  if (GWakeUp[1] >= 0 && write(GWakeUp[1], &byte, 1) < 0) {
    // Full: the loop wakes up all the same.
  }
}
}  // namespace

void Later(std::function<void()> step, unsigned delayMs) {
  // delayMs becomes seconds, 50 giving 0.05; the heap copy of step passes to RunLater, which frees
  // it.
  Fl::add_timeout(delayMs / 1000.0, &RunLater, new std::function<void()>(std::move(step)));
}

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // done is checked before any turn, so a condition that already holds returns true at once; each
  // turn waits at most 20 ms.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Fl::wait(0.02);
  }
  return true;
}

std::vector<Fl_Window*> OtherWindows() {
  std::vector<Fl_Window*> windows;
  for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
    // Windows whose class is a TFltkLink are left out, as are ones not shown or not visible.
    if (!dynamic_cast<TFltkLink*>(window) && window->shown() && window->visible()) {
      windows.push_back(window);
    }
  }
  return windows;
}

}  // namespace FltkTest
