// The canvas of the Win32 backend: GDI on a device context that someone else owns (a paint's
// memory bitmap, or the screen's memory context for measuring), and the fonts it draws with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"
// Last: the system's headers define DT_LEFT, MB_OK ... as macros, which would rewrite ours.
#include "WinApi.h"

// How the glyphs of a font are rendered: the pages draw their own lettering crisp, in whole
// pixels, as the layers of the raised and recessed captions are designed; the system's controls
// (buttons, the memo) take the user's setting.
enum class TFontQuality { Crisp, System };

// The LOGFONTA of a font description: its height (negative: of the characters, as the forms
// layer means it), weight, slant, lines, character set and escapement (also as orientation),
// the face name cut to what the structure holds, and a family for the faces the forms use, so
// that a system without one of them picks a face of the same kind (Times New Roman: a serif).
LOGFONTA LogFontOf(const TFont& font, TFontQuality quality);

// GDI fonts made from font descriptions, kept while they are asked for again. Owns every font it
// made and deletes them when it goes, or when it holds too many; a font it hands out is selected
// into a device context only for the time of one drawing call, so none is in use then.
class TWin32FontCache {
 public:
  TWin32FontCache() = default;
  ~TWin32FontCache() { Clear(); }
  TWin32FontCache(const TWin32FontCache&) = delete;
  TWin32FontCache& operator=(const TWin32FontCache&) = delete;

  // The font for the description; the system's GUI font when none can be made.
  HFONT Get(const TFont& font);
  void Clear();

 private:
  static constexpr std::size_t MaxFonts = 32;
  // What a GDI font is made of (a font description's colour is not).
  struct TKey {
    std::string Name;
    int32_t Height = 0;
    TFontStyles Style = 0;
    int32_t Charset = 0;
    int32_t Escapement = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TEntry {
    TKey Key;
    HFONT Handle;
  };
  std::vector<TEntry> FEntries;
};

// A canvas on a device context, with (0, 0) at the context's origin. A measuring canvas (draws
// false) only measures: every drawing call does nothing. Neither the context nor the fonts are
// owned.
class TWin32Canvas : public TCanvasPeer {
 public:
  TWin32Canvas(HDC dc, TWin32FontCache& fonts, bool draws);
  ~TWin32Canvas() override;
  TWin32Canvas(const TWin32Canvas&) = delete;
  TWin32Canvas& operator=(const TWin32Canvas&) = delete;

  void FillRect(const TRect& rect, uint32_t rgb) override;
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb) override;
  void TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font, uint32_t rgb,
               bool opaque, uint32_t backgroundRgb) override;
  int32_t DrawText(const std::string& text, TRect& rect, uint32_t flags, const TFont& font,
                   uint32_t rgb) override;
  TSize TextExtent(const std::string& text, const TFont& font) override;
  void PushState(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void PopState() override;
  void DrawBitmap(const TRect& dest, const TBitmap& bitmap, bool transparent,
                  uint32_t transparentRgb) override;

 private:
  TPoint Origin() const { return FOrigins.back(); }
  RECT DeviceRect(const TRect& rect) const;

  HDC FDC;
  TWin32FontCache& FFonts;
  bool FDraws;
  std::vector<TPoint> FOrigins;
};

// Fills a rectangle of a device context with a colour 0x00BBGGRR.
void FillSolid(HDC dc, const RECT& rect, uint32_t rgb);

// A 32-bit DIB's pixel of a colour 0x00BBGGRR: blue in the lowest byte.
inline uint32_t DibPixel(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
