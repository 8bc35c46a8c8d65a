#include "Win32Canvas.h"

#include <algorithm>
#include <cstring>

namespace {

// The families of the faces that forms use, so that a system lacking one of them (Wine without
// the fonts) falls back to a face of the same kind; others are left to the system's mapper.
const struct {
  const char* Face;
  BYTE Family;
} FaceFamilies[] = {
    {"MS Sans Serif", FF_SWISS},   {"Arial", FF_SWISS},           {"Tahoma", FF_SWISS},
    {"Times New Roman", FF_ROMAN}, {"MS Serif", FF_ROMAN},        {"Courier New", FF_MODERN},
    {"Courier", FF_MODERN},        {"Lucida Console", FF_MODERN},
};

constexpr BYTE QualityValues[] = {NONANTIALIASED_QUALITY, DEFAULT_QUALITY};

// Selects a GDI object into a context for the life of the object, and the previous one back.
class TSelected {
 public:
  TSelected(HDC dc, HGDIOBJ object) : FDC(dc), FPrevious(SelectObject(dc, object)) {}
  ~TSelected() {
    if (FPrevious) SelectObject(FDC, FPrevious);
  }
  TSelected(const TSelected&) = delete;
  TSelected& operator=(const TSelected&) = delete;

 private:
  HDC FDC;
  HGDIOBJ FPrevious;
};

int Length(const std::string& text) {
  return static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
}

}  // namespace

LOGFONTA LogFontOf(const TFont& font, TFontQuality quality) {
  LOGFONTA lf{};
  lf.lfHeight = font.Height();
  lf.lfEscapement = font.Escapement();
  lf.lfOrientation = font.Escapement();
  lf.lfWeight = (font.Style() & FontStyleBit(fsBold)) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (font.Style() & FontStyleBit(fsItalic)) ? TRUE : FALSE;
  lf.lfUnderline = (font.Style() & FontStyleBit(fsUnderline)) ? TRUE : FALSE;
  lf.lfStrikeOut = (font.Style() & FontStyleBit(fsStrikeOut)) ? TRUE : FALSE;
  lf.lfCharSet = static_cast<BYTE>(font.Charset());
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = QualityValues[static_cast<int>(quality)];
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  for (const auto& entry : FaceFamilies) {
    if (lstrcmpiA(entry.Face, font.Name().c_str()) == 0) {
      lf.lfPitchAndFamily = static_cast<BYTE>(DEFAULT_PITCH | entry.Family);
    }
  }
  const std::size_t length = std::min<std::size_t>(font.Name().size(), LF_FACESIZE - 1);
  std::memcpy(lf.lfFaceName, font.Name().data(), length);
  return lf;
}

// --- TWin32FontCache -----------------------------------------------------------------------------

HFONT TWin32FontCache::Get(const TFont& font) {
  TKey key{font.Name(), font.Height(), font.Style(), font.Charset(), font.Escapement()};
  for (const TEntry& entry : FEntries) {
    if (entry.Key == key) return entry.Handle;
  }
  const LOGFONTA lf = LogFontOf(font, TFontQuality::Crisp);
  HFONT made = CreateFontIndirectA(&lf);
  if (!made) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (FEntries.size() >= MaxFonts) Clear();
  FEntries.push_back(TEntry{std::move(key), made});
  return made;
}

void TWin32FontCache::Clear() {
  for (const TEntry& entry : FEntries) DeleteObject(entry.Handle);
  FEntries.clear();
}

void FillSolid(HDC dc, const RECT& rect, uint32_t rgb) {
  const COLORREF previous = SetDCBrushColor(dc, rgb);
  ::FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetDCBrushColor(dc, previous);
}

// --- TWin32Canvas --------------------------------------------------------------------------------

TWin32Canvas::TWin32Canvas(HDC dc, TWin32FontCache& fonts, bool draws)
    : FDC(dc), FFonts(fonts), FDraws(draws), FOrigins{TPoint{0, 0}} {}

TWin32Canvas::~TWin32Canvas() {
  // A paint that raised between PushState and PopState leaves no clipping behind.
  while (FOrigins.size() > 1) PopState();
}

RECT TWin32Canvas::DeviceRect(const TRect& r) const {
  return RECT{Origin().X + r.Left, Origin().Y + r.Top, Origin().X + r.Right, Origin().Y + r.Bottom};
}

void TWin32Canvas::FillRect(const TRect& rect, uint32_t rgb) {
  if (!FDraws || rect.Width() <= 0 || rect.Height() <= 0) return;
  FillSolid(FDC, DeviceRect(rect), rgb);
}

void TWin32Canvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb) {
  if (!FDraws) return;
  const TSelected pen(FDC, GetStockObject(DC_PEN));
  const COLORREF previous = SetDCPenColor(FDC, rgb);
  const int32_t ox = Origin().X, oy = Origin().Y;
  MoveToEx(FDC, ox + x1, oy + y1, nullptr);
  LineTo(FDC, ox + x2, oy + y2);
  // GDI leaves out a line's last pixel; ours ends on it.
  SetPixelV(FDC, ox + x2, oy + y2, rgb);
  SetDCPenColor(FDC, previous);
}

void TWin32Canvas::TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font,
                           uint32_t rgb, bool opaque, uint32_t backgroundRgb) {
  if (!FDraws) return;
  // The reference point is the top-left corner of the first cell, and a turned font turns the
  // line about it.
  const TSelected selected(FDC, FFonts.Get(font));
  SetTextAlign(FDC, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  SetTextColor(FDC, rgb);
  SetBkColor(FDC, backgroundRgb);
  SetBkMode(FDC, opaque ? OPAQUE : TRANSPARENT);
  TextOutA(FDC, Origin().X + x, Origin().Y + y, text.data(), Length(text));
}

int32_t TWin32Canvas::DrawText(const std::string& text, TRect& rect, uint32_t flags,
                               const TFont& font, uint32_t rgb) {
  const TSelected selected(FDC, FFonts.Get(font));
  RECT r = DeviceRect(rect);
  // A measuring canvas lays the text out without drawing it, and changes the rectangle only when
  // asked to measure.
  const bool measure = (flags & DT_CALCRECT) != 0;
  if (!FDraws) flags |= DT_CALCRECT;
  SetTextAlign(FDC, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  SetTextColor(FDC, rgb);
  SetBkMode(FDC, TRANSPARENT);
  const int height = DrawTextA(FDC, text.data(), Length(text), &r, flags);
  if (measure) {
    rect.Right = r.right - Origin().X;
    rect.Bottom = r.bottom - Origin().Y;
  }
  return height;
}

TSize TWin32Canvas::TextExtent(const std::string& text, const TFont& font) {
  const TSelected selected(FDC, FFonts.Get(font));
  SIZE size{};
  GetTextExtentPoint32A(FDC, text.data(), Length(text), &size);
  if (text.empty()) {
    // An empty text still takes a line's height.
    TEXTMETRICA metrics{};
    GetTextMetricsA(FDC, &metrics);
    size.cy = metrics.tmHeight;
  }
  return {size.cx, size.cy};
}

void TWin32Canvas::PushState(int32_t x, int32_t y, int32_t width, int32_t height) {
  const TPoint origin{Origin().X + x, Origin().Y + y};
  FOrigins.push_back(origin);
  if (!FDraws) return;
  SaveDC(FDC);
  IntersectClipRect(FDC, origin.X, origin.Y, origin.X + width, origin.Y + height);
}

void TWin32Canvas::PopState() {
  if (FOrigins.size() <= 1) return;
  FOrigins.pop_back();
  if (FDraws) RestoreDC(FDC, -1);
}

void TWin32Canvas::DrawBitmap(const TRect& dest, const TBitmap& bitmap, bool transparent,
                              uint32_t transparentRgb) {
  if (!FDraws || bitmap.Empty() || dest.Width() <= 0 || dest.Height() <= 0) return;
  const std::span<const uint32_t> pixels = bitmap.Pixels();
  // The picture as a top-down 32-bit DIB; with transparency the transparent pixels go black in
  // it, and a mask of the same size is white there and black elsewhere. The mask is ANDed onto
  // what lies below, the picture ORed over it: the transparent pixels leave it as it was.
  std::vector<uint32_t> colour(pixels.size());
  std::vector<uint32_t> mask;
  if (transparent) mask.resize(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const bool clear = transparent && pixels[i] == transparentRgb;
    colour[i] = clear ? 0 : DibPixel(pixels[i]);
    if (transparent) mask[i] = clear ? 0x00FFFFFF : 0;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = bitmap.Width();
  info.bmiHeader.biHeight = -bitmap.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const RECT d = DeviceRect(dest);
  // Scaled to the nearest pixel, never blended.
  const int previousMode = SetStretchBltMode(FDC, COLORONCOLOR);
  const auto stretch = [&](const std::vector<uint32_t>& bits, DWORD rop) {
    StretchDIBits(FDC, d.left, d.top, d.right - d.left, d.bottom - d.top, 0, 0, bitmap.Width(),
                  bitmap.Height(), bits.data(), &info, DIB_RGB_COLORS, rop);
  };
  if (transparent) {
    stretch(mask, SRCAND);
    stretch(colour, SRCPAINT);
  } else {
    stretch(colour, SRCCOPY);
  }
  SetStretchBltMode(FDC, previousMode);
}
