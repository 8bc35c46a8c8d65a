#include "Win32Cursors.h"

#include <optional>
#include <vector>

#include "Controls.h"
#include "CursorImage.h"
#include "Forms.h"

namespace {

const struct {
  TCursor Cursor;
  const char* Shape;
} StandardShapes[] = {
    {crDefault, IDC_ARROW},  {crArrow, IDC_ARROW}, {crCross, IDC_CROSS}, {crIBeam, IDC_IBEAM},
    {crHourGlass, IDC_WAIT}, {crDrag, IDC_ARROW},  {crNo, IDC_NO},       {crHandPoint, IDC_HAND},
};

HCURSOR StandardCursor(TCursor cursor) {
  for (const auto& entry : StandardShapes) {
    if (entry.Cursor == cursor) return LoadCursorA(nullptr, entry.Shape);
  }
  return LoadCursorA(nullptr, IDC_ARROW);
}

// The image's planes as the system takes them: the same bits (AND 1 keeps the screen, XOR 1
// inverts it), but each row padded to a whole number of 16-bit words.
std::vector<uint8_t> WordAligned(const std::vector<uint8_t>& plane, int32_t rowBytes,
                                 int32_t height) {
  const int32_t alignedBytes = (rowBytes + 1) / 2 * 2;
  std::vector<uint8_t> aligned(static_cast<std::size_t>(alignedBytes * height), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < rowBytes; ++x) {
      aligned[static_cast<std::size_t>(y * alignedBytes + x)] =
          plane[static_cast<std::size_t>(y * rowBytes + x)];
    }
  }
  return aligned;
}

HCURSOR MakeCursor(const TCursorImage& image) {
  const std::vector<uint8_t> andPlane = WordAligned(image.AndPlane, image.RowBytes(), image.Height);
  const std::vector<uint8_t> xorPlane = WordAligned(image.XorPlane, image.RowBytes(), image.Height);
  return CreateCursor(GetModuleHandleA(nullptr), image.HotX, image.HotY, image.Width, image.Height,
                      andPlane.data(), xorPlane.data());
}

}  // namespace

TWin32Cursors::~TWin32Cursors() {
  for (auto& [number, made] : FMade) DestroyCursor(made.Handle);
}

HCURSOR TWin32Cursors::Handle(TCursor cursor) {
  if (cursor <= 0) return StandardCursor(cursor);
  const std::string* shape = Screen ? Screen->CursorShape(cursor) : nullptr;
  if (!shape) return StandardCursor(crDefault);
  auto made = FMade.find(cursor);
  if (made != FMade.end() && made->second.Shape == *shape) return made->second.Handle;
  const std::optional<TCursorImage> image = ReadCursorImage(*shape);
  HCURSOR handle = image ? MakeCursor(*image) : nullptr;
  if (!handle) return StandardCursor(crDefault);
  if (made != FMade.end()) {
    // The old one may be the shape shown now: it goes once the new one is in its place.
    if (GetCursor() == made->second.Handle) SetCursor(handle);
    DestroyCursor(made->second.Handle);
  }
  FMade[cursor] = TMade{*shape, handle};
  return handle;
}
