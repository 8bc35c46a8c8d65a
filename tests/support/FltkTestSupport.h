// One FLTK widget set for a whole test program, on a virtual X server of its own, and ways to
// look at and drive what the backend shows: pixels read back from the server, synthetic mouse
// and key events sent through the server to the program's windows (so that FLTK takes them as
// it takes a person's), the pointer's shape as the server shows it.
//
// Register the environment once per test program:
//   const auto* const GFltk = ::testing::AddGlobalTestEnvironment(new TFltkTestEnvironment);
#pragma once

// Before Xlib, whose macros None and Status would stand for names of these headers.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include "FltkX.h"

#include <FL/Fl_Window.H>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "FltkWidgetSet.h"
#include "XvfbServer.h"

class TFltkTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<TXvfbServer> FServer;
  std::unique_ptr<TFltkWidgetSet> FWidgetSet;
};

namespace FltkTest {

// Handles every event that is waiting and every paint that is due, until the program is idle
// (and, for shown windows, until they are mapped and painted).
void Settle();

// The top-level window of a windowed control's widget, or nullptr.
Fl_Window* WindowOf(const TWinControl& control);

// Pixels of a window as the X server holds them, 0xRRGGBB.
class TShot {
 public:
  TShot(int width, int height, std::vector<uint32_t> pixels)
      : FWidth(width), FHeight(height), FPixels(std::move(pixels)) {}
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // 0xFFFFFFFF (no colour) outside the window.
  uint32_t Pixel(int x, int y) const;
  // How many pixels of the rectangle (clipped to the window) have the colour.
  int Count(const TRect& rect, uint32_t rgb) const;
  // The first row of the rectangle, top down, that holds the colour, or -1.
  int TopRowOf(const TRect& rect, uint32_t rgb) const;
  // The colours that occur in the rectangle.
  std::vector<uint32_t> Colours(const TRect& rect) const;

 private:
  int FWidth;
  int FHeight;
  std::vector<uint32_t> FPixels;
};

TShot Grab(Fl_Window& window);

// Mouse buttons as X numbers them.
inline constexpr int LeftButton = 1;
inline constexpr int MiddleButton = 2;
inline constexpr int RightButton = 3;

// A press or release of a button at a point of the window, at the server's time. A press
// begins a new click unless sameClick: then it continues the presses before it within FLTK's
// double-click time and distance (the second press of a double click).
void SendButton(Fl_Window& window, int x, int y, int button, bool press, bool sameClick = false);
// A press and a release, a press's worth apart in time.
void Click(Fl_Window& window, int x, int y, int button = LeftButton);
void Click(Fl_Window& window, int pressX, int pressY, int releaseX, int releaseY, int button);
// A press, a release, a second press soon after and its release.
void DoubleClick(Fl_Window& window, int x, int y, int button = LeftButton);
// A pointer move over the window, the buttons in state (X masks) held.
void SendMotion(Fl_Window& window, int x, int y, unsigned state = 0);
// A key press and release; state holds X modifier masks (ShiftMask, ControlMask ...).
void SendKey(Fl_Window& window, KeySym key, unsigned state = 0);
// The window loses the keyboard to another window and gets it back, as when the user turns to
// another program and returns; the X server's focus itself is not moved.
void FocusElsewhereAndBack(Fl_Window& window);
// Clicks a windowed control's widget in its middle.
void ClickControl(const TWinControl& control);

// Moves the real pointer to a point of the window and lets the program see it.
void MovePointer(Fl_Window& window, int x, int y);

// The pointer's shape as the server shows it now.
struct TCursorShot {
  int Width = 0;
  int Height = 0;
  int HotX = 0;
  int HotY = 0;
  std::vector<uint32_t> Argb;
  uint32_t Pixel(int x, int y) const { return Argb[static_cast<std::size_t>(y * Width + x)]; }
  bool operator==(const TCursorShot&) const = default;
};
TCursorShot ShownCursor();
// The shape the server shows with an X font cursor (X11/cursorfont.h) defined on the window
// under the pointer; it stays defined until the program sets the window's cursor again.
TCursorShot FontCursorShot(Fl_Window& window, unsigned shape);

// Runs body in a child process with a display connection of its own, as another program on the
// same desktop; what body returns comes back. The event loop keeps turning meanwhile, so that
// this program can answer the other one (a clipboard request).
std::string InOtherProgram(const std::function<std::string(Display*)>& body);
// Waits for the next event of a type on a display, at most two seconds.
bool NextEventOf(Display* display, int type, XEvent& event);
// The clipboard's text as another program gets it (UTF-8).
std::string ClipboardOfOtherProgram();
// Closes a window as its close box does: the window manager's WM_DELETE_WINDOW message.
void CloseWindow(Fl_Window& window);

// Runs step from the event loop once it is running (within a modal loop: a popup menu, a
// message box), after delayMs.
void Later(std::function<void()> step, unsigned delayMs = 50);
// Runs the event loop until done() holds, at most timeoutMs; false when it timed out.
bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = 5000);

// The shown top-level windows other than those of forms: popup menus, message boxes.
std::vector<Fl_Window*> OtherWindows();

}  // namespace FltkTest
