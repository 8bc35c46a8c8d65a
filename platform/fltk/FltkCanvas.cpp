#include "FltkCanvas.h"

#include "FltkX.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <numbers>

#include "FltkFonts.h"
#include "Latin1.h"
#include "TextLayout.h"

namespace {

uint8_t Red(uint32_t rgb) { return static_cast<uint8_t>(rgb & 0xFF); }
uint8_t Green(uint32_t rgb) { return static_cast<uint8_t>((rgb >> 8) & 0xFF); }
uint8_t Blue(uint32_t rgb) { return static_cast<uint8_t>((rgb >> 16) & 0xFF); }

int Round(double value) { return static_cast<int>(std::lround(value)); }

// Measures in the font that is selected now.
class TSelectedFontMeasure : public TTextMeasure {
 public:
  int32_t Width(std::string_view text) override {
    const std::string utf8 = Latin1ToUtf8(text);
    return Round(fl_width(utf8.c_str(), static_cast<int>(utf8.size())));
  }
  int32_t LineHeight() override { return fl_height(); }
};

int Ascent() { return fl_height() - fl_descent(); }

// A line under text (or through it), along the text's direction from a point of its baseline.
void StyleLines(const TFont& font, double x, double y, double width, double cosA, double sinA) {
  const auto line = [&](double below) {
    const double x0 = x + below * sinA, y0 = y + below * cosA;
    fl_line(Round(x0), Round(y0), Round(x0 + (width - 1) * cosA), Round(y0 - (width - 1) * sinA));
  };
  if (font.Style() & FontStyleBit(fsUnderline)) line(1);
  if (font.Style() & FontStyleBit(fsStrikeOut)) line(-Ascent() / 3.0);
}

}  // namespace

void SetDrawColor(uint32_t rgb) { fl_color(Red(rgb), Green(rgb), Blue(rgb)); }

TFltkCanvas::TFltkCanvas(int32_t originX, int32_t originY) : TFltkCanvas(originX, originY, true) {}

TFltkCanvas::TFltkCanvas(int32_t originX, int32_t originY, bool draws)
    : FDraws(draws), FOrigins{TPoint{originX, originY}} {}

TFltkCanvas TFltkCanvas::Measuring() { return TFltkCanvas(0, 0, false); }

void TFltkCanvas::FillRect(const TRect& r, uint32_t rgb) {
  if (!FDraws || r.Width() <= 0 || r.Height() <= 0) return;
  fl_rectf(Origin().X + r.Left, Origin().Y + r.Top, r.Width(), r.Height(), Red(rgb), Green(rgb),
           Blue(rgb));
}

void TFltkCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb) {
  if (!FDraws) return;
  SetDrawColor(rgb);
  fl_line(Origin().X + x1, Origin().Y + y1, Origin().X + x2, Origin().Y + y2);
}

void TFltkCanvas::TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font,
                          uint32_t rgb, bool opaque, uint32_t backgroundRgb) {
  if (!FDraws) return;
  SelectFont(font);
  const std::string utf8 = Latin1ToUtf8(text);
  const int n = static_cast<int>(utf8.size());
  const double width = fl_width(utf8.c_str(), n);
  const int height = fl_height();
  // The escapement is in tenths of a degree, counterclockwise; the text turns about the
  // top-left corner of its first cell.
  const int degrees = font.Escapement() / 10;
  const double radians = degrees * std::numbers::pi / 180.0;
  const double cosA = std::cos(radians), sinA = std::sin(radians);
  const double x0 = Origin().X + x, y0 = Origin().Y + y;
  // A point of the text's cell, `along` its direction and `down` across it.
  const auto at = [&](double along, double down) {
    return std::pair<double, double>{x0 + along * cosA + down * sinA,
                                     y0 - along * sinA + down * cosA};
  };
  if (opaque) {
    SetDrawColor(backgroundRgb);
    if (degrees == 0) {
      fl_rectf(Round(x0), Round(y0), Round(width), height);
    } else {
      const auto [ax, ay] = at(0, 0);
      const auto [bx, by] = at(width, 0);
      const auto [cx, cy] = at(width, height);
      const auto [dx, dy] = at(0, height);
      fl_polygon(Round(ax), Round(ay), Round(bx), Round(by), Round(cx), Round(cy), Round(dx),
                 Round(dy));
    }
  }
  SetDrawColor(rgb);
  const int ascent = Ascent();
  const auto [bx, by] = at(0, ascent);
  if (degrees == 0) {
    fl_draw(utf8.c_str(), n, Round(bx), Round(by));
  } else {
    // Character by character, each at its own place on the turned baseline: a turned font
    // advances in whole pixels, so at a small angle a whole line would not rise at all.
    double pen = 0;
    for (char c : text) {
      const std::string glyph = Latin1ToUtf8(std::string_view(&c, 1));
      const int length = static_cast<int>(glyph.size());
      const auto [gx, gy] = at(pen, ascent);
      fl_draw(degrees, glyph.c_str(), length, Round(gx), Round(gy));
      pen += fl_width(glyph.c_str(), length);
    }
  }
  StyleLines(font, bx, by, width, cosA, sinA);
}

int32_t TFltkCanvas::DrawText(const std::string& text, TRect& rect, uint32_t flags,
                              const TFont& font, uint32_t rgb) {
  SelectFont(font);
  TSelectedFontMeasure measure;
  const TTextLayout layout = LayoutText(text, rect, flags, measure);
  if (flags & DT_CALCRECT) {
    rect.Right = rect.Left + layout.Width;
    rect.Bottom = rect.Top + layout.Height;
    return layout.Height;
  }
  if (!FDraws) return layout.Height;
  const bool clip = !(flags & DT_NOCLIP);
  if (clip)
    fl_push_clip(Origin().X + rect.Left, Origin().Y + rect.Top, rect.Width(), rect.Height());
  SetDrawColor(rgb);
  const int ascent = Ascent();
  for (const TTextLine& line : layout.Lines) {
    const int baseline = Origin().Y + line.Top + ascent;
    for (const TTextRun& run : line.Runs) {
      const std::string utf8 = Latin1ToUtf8(run.Text);
      fl_draw(utf8.c_str(), static_cast<int>(utf8.size()), Origin().X + run.X, baseline);
    }
    for (const auto& underline : line.Underlines) {
      const int left = Origin().X + underline.X;
      fl_line(left, baseline + 1, left + underline.Width - 1, baseline + 1);
    }
    if (!line.Runs.empty()) {
      const TTextRun& first = line.Runs.front();
      const TTextRun& last = line.Runs.back();
      const int32_t right = last.X + measure.Width(last.Text);
      StyleLines(font, Origin().X + first.X, baseline, right - first.X, 1, 0);
    }
  }
  if (clip) fl_pop_clip();
  return layout.Height;
}

TSize TFltkCanvas::TextExtent(const std::string& text, const TFont& font) {
  SelectFont(font);
  TSelectedFontMeasure measure;
  return {measure.Width(text), measure.LineHeight()};
}

void TFltkCanvas::PushState(int32_t x, int32_t y, int32_t width, int32_t height) {
  const TPoint origin{Origin().X + x, Origin().Y + y};
  FOrigins.push_back(origin);
  if (FDraws) fl_push_clip(origin.X, origin.Y, width, height);
}

void TFltkCanvas::PopState() {
  if (FOrigins.size() <= 1) return;
  FOrigins.pop_back();
  if (FDraws) fl_pop_clip();
}

void TFltkCanvas::DrawBitmap(const TRect& dest, const TBitmap& bitmap, bool transparent,
                             uint32_t transparentRgb) {
  if (!FDraws || bitmap.Empty() || dest.Width() <= 0 || dest.Height() <= 0) return;
  const std::span<const uint32_t> pixels = bitmap.Pixels();
  const auto sourceWidth = static_cast<std::size_t>(bitmap.Width());
  std::vector<uint8_t> row(static_cast<std::size_t>(dest.Width()) * 3);
  // Each row of the destination, scaled to the nearest source pixel; transparent pixels are
  // left out by drawing only the runs between them.
  for (int32_t y = 0; y < dest.Height(); ++y) {
    const auto sy =
        static_cast<std::size_t>(static_cast<int64_t>(y) * bitmap.Height() / dest.Height());
    int32_t runStart = -1;
    const auto flush = [&](int32_t end) {
      if (runStart < 0) return;
      fl_draw_image(row.data() + static_cast<std::size_t>(runStart) * 3,
                    Origin().X + dest.Left + runStart, Origin().Y + dest.Top + y, end - runStart, 1,
                    3, 0);
      runStart = -1;
    };
    for (int32_t x = 0; x < dest.Width(); ++x) {
      const auto sx =
          static_cast<std::size_t>(static_cast<int64_t>(x) * bitmap.Width() / dest.Width());
      const uint32_t rgb = pixels[sy * sourceWidth + sx];
      if (transparent && rgb == transparentRgb) {
        flush(x);
        continue;
      }
      uint8_t* p = row.data() + static_cast<std::size_t>(x) * 3;
      p[0] = Red(rgb);
      p[1] = Green(rgb);
      p[2] = Blue(rgb);
      if (runStart < 0) runStart = x;
    }
    flush(dest.Width());
  }
}
