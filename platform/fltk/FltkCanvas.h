// The canvas of the FLTK backend: draws with fl_draw into whatever FLTK is drawing now (a
// window's paint), in coordinates whose (0, 0) lies at an origin of that window; or, as the
// screen's canvas, only measures.
#pragma once

#include <vector>

#include "Graphics.h"

class TFltkCanvas : public TCanvasPeer {
 public:
  // A canvas for the paint in progress, its (0, 0) at (originX, originY) of the window.
  TFltkCanvas(int32_t originX, int32_t originY);
  // A canvas that measures text and draws nothing: the screen's canvas.
  static TFltkCanvas Measuring();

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
  TFltkCanvas(int32_t originX, int32_t originY, bool draws);
  TPoint Origin() const { return FOrigins.back(); }

  bool FDraws;
  std::vector<TPoint> FOrigins;
};

// Sets FLTK's current colour to an RGB value 0x00BBGGRR.
void SetDrawColor(uint32_t rgb);
