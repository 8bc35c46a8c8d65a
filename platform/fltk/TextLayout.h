// Text laid out in a rectangle by the flags of the classic DrawText call, given only a way to
// measure a run of text: which lines there are, where each run of a line starts, and which
// characters are underlined as accelerators. No toolkit is seen here; the backend's canvas draws
// what this gives.
//
// The rules:
//   - Lines break at CR LF, a lone CR and a lone LF, unless DT_SINGLELINE.
//   - DT_WORDBREAK breaks a line before a word that would end past the rectangle's right edge,
//     at the blanks before it, which are dropped. A word wider than the rectangle stands alone
//     on its line and is not cut.
//   - DT_EXPANDTABS moves the pen to the next tab stop, one every eight widths of "x"; each
//     stretch between tabs is a run of its own. Without it a tab is a character like any other.
//   - Unless DT_NOPREFIX, "&" is not shown and underlines the character after it; "&&" shows one
//     "&". A lone "&" at the end is dropped.
//   - Each line is placed by DT_LEFT, DT_CENTER or DT_RIGHT within the rectangle's width (half
//     pixels dropped); lines are LineHeight apart from the rectangle's top. A line's width leaves
//     out its trailing blanks.
//   - Empty text is one empty line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.h"

// The measure of the font the text is drawn in. Text is in the program's 8-bit code page.
class TTextMeasure {
 public:
  virtual ~TTextMeasure() = default;
  virtual int32_t Width(std::string_view text) = 0;
  virtual int32_t LineHeight() = 0;
};

// A stretch of a line drawn from one pen position.
struct TTextRun {
  std::string Text;
  int32_t X = 0;  // where the run starts, in the rectangle's coordinates
};

struct TTextLine {
  std::vector<TTextRun> Runs;
  int32_t Top = 0;    // the top of the line's cell, in the rectangle's coordinates
  int32_t Width = 0;  // from the first run's start to the end of the last non-blank character
  // The accelerator characters of the line: where each one starts and how wide it is.
  struct TUnderline {
    int32_t X = 0;
    int32_t Width = 0;
  };
  std::vector<TUnderline> Underlines;
};

struct TTextLayout {
  std::vector<TTextLine> Lines;
  int32_t Width = 0;   // of the widest line
  int32_t Height = 0;  // the number of lines times the line height
};

TTextLayout LayoutText(std::string_view text, const TRect& rect, uint32_t flags,
                       TTextMeasure& measure);
