/*
 * Lays text out as lines of positioned runs for drawing. Accelerator marks are stripped first,
 * then the text is split into paragraphs at line breaks. TLineBuilder builds each paragraph into
 * lines word by word, breaking before a word that would pass the rectangle's width, and each
 * expanded tab starts a new run at the next tab stop. The finished lines are shifted for centred
 * or right alignment and stacked one line height apart.
 */
#include "TextLayout.h"

#include <algorithm>

namespace {

constexpr int TabStopChars = 8;

// The text without its accelerator marks, and the positions (in that text) of the characters
// they underline.
struct TPlainText {
  std::string Text;
  std::vector<std::size_t> Accelerators;
};

TPlainText StripPrefixes(std::string_view text, bool prefixes) {
  TPlainText plain;
  if (!prefixes) {
    plain.Text = text;
    return plain;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      plain.Text += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone mark at the end
    ++i;
    // "&&" yields a literal '&' with no underline, while "&File" records position 0 of the plain
    // text for underlining.
    if (text[i] != '&') plain.Accelerators.push_back(plain.Text.size());
    plain.Text += text[i];
  }
  return plain;
}

// A run while a line is built: its text and where that text starts in the plain text.
struct TBuildRun {
  std::string Text;
  int32_t X = 0;
  std::size_t Start = 0;
};

class TLineBuilder {
 public:
  TLineBuilder(TTextMeasure& measure, const TPlainText& plain)
      : FMeasure(&measure), FPlain(&plain) {}

  bool Empty() const { return !FHasWord; }
  // The pen after the last character of the line.
  int32_t Pen() {
    const TBuildRun& run = FRuns.back();
    return run.X + FMeasure->Width(run.Text);
  }
  // Where the line would end with word appended to its last run.
  int32_t EndWith(std::string_view word) {
    const TBuildRun& run = FRuns.back();
    return run.X + FMeasure->Width(run.Text + std::string(word));
  }
  void Append(std::string_view text, std::size_t at, bool isWord) {
    // A run that is still empty takes its start from the first text appended, so accelerator
    // positions can be mapped into it.
    if (FRuns.back().Text.empty()) FRuns.back().Start = at;
    FRuns.back().Text += text;
    FHasWord = FHasWord || isWord;
  }
  void Tab(int32_t tabWidth, std::size_t at) {
    const int32_t pen = Pen();
    // The next stop lies strictly after the pen: with tabWidth 56 and pen 56 the stop is 112; a
    // zero width leaves the pen where it is.
    const int32_t stop = tabWidth > 0 ? (pen / tabWidth + 1) * tabWidth : pen;
    FRuns.push_back({std::string(), stop, at});
  }

  // The finished line (trailing blanks dropped), its runs and underlines placed from x = 0.
  TTextLine Finish() {
    TTextLine line;
    for (TBuildRun& run : FRuns) {
      if (&run == &FRuns.back()) {
        // Only the last run loses its trailing blanks; an all-blank last run becomes empty.
        const std::size_t end = run.Text.find_last_not_of(' ');
        run.Text.erase(end == std::string::npos ? 0 : end + 1);
      }
      const int32_t width = FMeasure->Width(run.Text);
      // Empty runs after the first add nothing to the width, so a tab at the end of a line does
      // not widen it.
      if (!run.Text.empty() || &run == &FRuns.front()) {
        line.Width = std::max(line.Width, run.X + width);
      }
      for (std::size_t accel : FPlain->Accelerators) {
        // Each accelerator is underlined in the run that holds it, from the pen before that
        // character over its own width.
        if (accel < run.Start || accel >= run.Start + run.Text.size()) continue;
        const std::string_view runText = run.Text;
        const std::size_t k = accel - run.Start;
        line.Underlines.push_back(
            {run.X + FMeasure->Width(runText.substr(0, k)), FMeasure->Width(runText.substr(k, 1))});
      }
      if (!run.Text.empty()) line.Runs.push_back({run.Text, run.X});
    }
    return line;
  }

 private:
  TTextMeasure* FMeasure;
  const TPlainText* FPlain;
  std::vector<TBuildRun> FRuns{TBuildRun{}};
  bool FHasWord = false;
};

// The paragraphs of the text: stretches between line breaks, with where each starts.
std::vector<std::pair<std::size_t, std::size_t>> Paragraphs(const std::string& text,
                                                            bool singleLine) {
  std::vector<std::pair<std::size_t, std::size_t>> paragraphs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size() && !singleLine; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    paragraphs.emplace_back(start, i - start);
    // CR LF counts as one break, and a lone CR or LF counts as one each; text that ends in a break
    // gets a last, empty paragraph.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  paragraphs.emplace_back(start, text.size() - start);
  return paragraphs;
}

}  // namespace

TTextLayout LayoutText(std::string_view text, const TRect& rect, uint32_t flags,
                       TTextMeasure& measure) {
  const TPlainText plain = StripPrefixes(text, !(flags & DT_NOPREFIX));
  // A rectangle of zero or negative width turns wrapping off.
  const bool wrap = (flags & DT_WORDBREAK) && rect.Width() > 0;
  const bool tabs = flags & DT_EXPANDTABS;
  const int32_t tabWidth = tabs ? TabStopChars * measure.Width("x") : 0;
  const int32_t lineHeight = measure.LineHeight();

  std::vector<TTextLine> lines;
  for (const auto& [start, length] : Paragraphs(plain.Text, flags & DT_SINGLELINE)) {
    const std::string_view paragraph = std::string_view(plain.Text).substr(start, length);
    TLineBuilder line(measure, plain);
    std::size_t i = 0;
    while (i < paragraph.size()) {
      const char c = paragraph[i];
      if (c == '\t' && tabs) {
        line.Tab(tabWidth, start + i + 1);
        ++i;
        continue;
      }
      if (c == ' ') {
        const std::size_t end = paragraph.find_first_not_of(' ', i);
        const std::size_t n = (end == std::string_view::npos ? paragraph.size() : end) - i;
        line.Append(paragraph.substr(i, n), start + i, false);
        i += n;
        continue;
      }
      std::size_t end = i;
      while (end < paragraph.size() && paragraph[end] != ' ' && !(paragraph[end] == '\t' && tabs)) {
        ++end;
      }
      const std::string_view word = paragraph.substr(i, end - i);
      // A word is never split: one wider than the rectangle on an otherwise empty line stays there
      // and overflows.
      if (wrap && !line.Empty() && line.EndWith(word) > rect.Width()) {
        lines.push_back(line.Finish());
        line = TLineBuilder(measure, plain);
      }
      line.Append(word, start + i, true);
      i = end;
    }
    lines.push_back(line.Finish());
  }

  TTextLayout layout;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    TTextLine& line = lines[n];
    int32_t shift = 0;
    if (flags & DT_CENTER) {
      shift = (rect.Width() - line.Width) / 2;
    } else if (flags & DT_RIGHT) {
      shift = rect.Width() - line.Width;
    }
    for (TTextRun& run : line.Runs) run.X += rect.Left + shift;
    for (auto& underline : line.Underlines) underline.X += rect.Left + shift;
    // Lines stack down from rect.Top; no flag places them vertically.
    line.Top = rect.Top + static_cast<int32_t>(n) * lineHeight;
    layout.Width = std::max(layout.Width, line.Width);
  }
  layout.Height = static_cast<int32_t>(lines.size()) * lineHeight;
  layout.Lines = std::move(lines);
  return layout;
}
