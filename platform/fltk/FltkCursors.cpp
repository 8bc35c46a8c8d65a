#include "FltkCursors.h"

#include "FltkX.h"

#include <FL/x.H>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "CursorImage.h"
#include "Forms.h"

namespace {

const struct {
  TCursor Cursor;
  Fl_Cursor Shape;
} StandardShapes[] = {
    {crDefault, FL_CURSOR_DEFAULT}, {crArrow, FL_CURSOR_ARROW},    {crCross, FL_CURSOR_CROSS},
    {crIBeam, FL_CURSOR_INSERT},    {crHourGlass, FL_CURSOR_WAIT}, {crDrag, FL_CURSOR_MOVE},
    {crNo, FL_CURSOR_DEFAULT},      {crHandPoint, FL_CURSOR_HAND},
};

Fl_Cursor StandardShape(TCursor cursor) {
  for (const auto& entry : StandardShapes) {
    if (entry.Cursor == cursor) return entry.Shape;
  }
  return FL_CURSOR_DEFAULT;
}

// An X cursor made from a shape of the screen's cursor table, kept while that number's shape
// stays the same.
struct TMadeCursor {
  std::string Shape;
  Cursor XCursor = None;
};

std::map<TCursor, TMadeCursor>& MadeCursors() {
  static std::map<TCursor, TMadeCursor> cursors;
  return cursors;
}

// An X bitmap cursor: where the mask is set, a source bit 1 shows the foreground (black) and 0
// the background (white). The core protocol cannot invert the screen, so inverted pixels show
// black. X bitmaps keep the leftmost pixel of each byte in its lowest bit.
Cursor MakeCursor(const TCursorImage& image) {
  const int rowBytes = (image.Width + 7) / 8;
  std::vector<char> source(static_cast<std::size_t>(rowBytes * image.Height));
  std::vector<char> mask(source.size());
  for (int32_t y = 0; y < image.Height; ++y) {
    for (int32_t x = 0; x < image.Width; ++x) {
      const TCursorPixel pixel = image.Pixel(x, y);
      const std::size_t at = static_cast<std::size_t>(y * rowBytes + x / 8);
      const auto bit = static_cast<char>(1 << (x % 8));
      if (pixel == TCursorPixel::Transparent) continue;
      mask[at] = static_cast<char>(mask[at] | bit);
      if (pixel != TCursorPixel::White) source[at] = static_cast<char>(source[at] | bit);
    }
  }
  const Window root = RootWindow(fl_display, fl_screen);
  const auto width = static_cast<unsigned>(image.Width);
  const auto height = static_cast<unsigned>(image.Height);
  const Pixmap sourceMap = XCreateBitmapFromData(fl_display, root, source.data(), width, height);
  const Pixmap maskMap = XCreateBitmapFromData(fl_display, root, mask.data(), width, height);
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  const Cursor made =
      XCreatePixmapCursor(fl_display, sourceMap, maskMap, &black, &white,
                          static_cast<unsigned>(image.HotX), static_cast<unsigned>(image.HotY));
  XFreePixmap(fl_display, sourceMap);
  XFreePixmap(fl_display, maskMap);
  return made;
}

// The X cursor of a positive number, or None when the table has no usable shape for it.
Cursor ApplicationCursor(TCursor cursor) {
  const std::string* shape = Screen ? Screen->CursorShape(cursor) : nullptr;
  if (!shape) return None;
  auto made = MadeCursors().find(cursor);
  if (made != MadeCursors().end() && made->second.Shape == *shape) return made->second.XCursor;
  const std::optional<TCursorImage> image = ReadCursorImage(*shape);
  if (!image) return None;
  const Cursor result = MakeCursor(*image);
  if (made != MadeCursors().end()) XFreeCursor(fl_display, made->second.XCursor);
  MadeCursors()[cursor] = TMadeCursor{*shape, result};
  return result;
}

}  // namespace

void ShowCursor(Fl_Window& window, TCursor cursor) {
  if (!window.shown()) return;
  const Cursor made = cursor > 0 ? ApplicationCursor(cursor) : None;
  if (made == None) {
    window.cursor(StandardShape(cursor));
    return;
  }
  XDefineCursor(fl_display, fl_xid(&window), made);
}

void FreeCursors() {
  for (auto& [number, made] : MadeCursors()) {
    if (fl_display) XFreeCursor(fl_display, made.XCursor);
  }
  MadeCursors().clear();
}
