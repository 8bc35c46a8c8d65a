// Text laid out by the flags of DrawText, measured at a fixed pitch: every character 7 pixels
// wide, lines 13 pixels apart. Each case gives the lines as "x:text|x:text" runs, top to bottom.
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TFixedPitch : public TTextMeasure {
 public:
  // Every character is 7 pixels wide whatever it is, blanks and tabs included, so all expected
  // positions are multiples of 7 plus an alignment offset.
  int32_t Width(std::string_view text) override { return static_cast<int32_t>(text.size()) * 7; }
  int32_t LineHeight() override { return 13; }
};

// Turns each line into its runs as "x:text" joined by "|". A line with no runs gives "", which is
// how the empty-line cases are written.
std::vector<std::string> Lines(const TTextLayout& layout) {
  std::vector<std::string> lines;
  for (const TTextLine& line : layout.Lines) {
    std::string text;
    for (const TTextRun& run : line.Runs) {
      if (!text.empty()) text += "|";
      text += std::to_string(run.X) + ":" + run.Text;
    }
    lines.push_back(text);
  }
  return lines;
}

// TRect here is Left, Top, Right, Bottom. For example, {10, 0, 40, 50} is 30 wide: "abc" is 21, so
// centring gives 10 + (30 - 21) / 2 = 14, and right alignment gives 40 - 21 = 19. Tabs: "a" ends
// at 7 and the next stop is 56; "b" ends at 63 and the next stop is 112. "abcdefgh" ends exactly
// on 56, so its tab goes on to 112. In a box 28 wide, the 56 wide "abcdefgh" centres at (28 - 56)
// / 2 = -14.
TEST(TextLayoutTest, LinesBreakWrapAndAlignAsTheFlagsSay) {
  const struct {
    const char* what;
    std::string text;
    TRect rect;
    uint32_t flags;
    std::vector<std::string> lines;
  } cases[] = {
      {"one line", "abc", {0, 0, 100, 50}, DT_LEFT, {"0:abc"}},
      {"every kind of line break",
       "a\r\nb\rc\nd",
       {0, 0, 100, 50},
       0,
       {"0:a", "0:b", "0:c", "0:d"}},
      {"single line keeps breaks as text", "a\nb", {0, 0, 100, 50}, DT_SINGLELINE, {"0:a\nb"}},
      {"empty text is one empty line", "", {0, 0, 100, 50}, 0, {""}},
      {"an empty line between two", "a\n\nb", {0, 0, 100, 50}, 0, {"0:a", "", "0:b"}},
      // 49 pixels hold seven characters: "aaa bbb" fits, " ccc" does not.
      {"wraps before the word that passes the edge",
       "aaa bbb ccc",
       {0, 0, 49, 50},
       DT_WORDBREAK,
       {"0:aaa bbb", "0:ccc"}},
      {"a word wider than the box stands alone, uncut",
       "a abcdefghij b",
       {0, 0, 49, 50},
       DT_WORDBREAK,
       {"0:a", "0:abcdefghij", "0:b"}},
      {"without DT_WORDBREAK nothing wraps", "aaa bbb ccc", {0, 0, 49, 50}, 0, {"0:aaa bbb ccc"}},
      {"leading blanks of a paragraph stay", "  a", {0, 0, 100, 50}, 0, {"0:  a"}},
      {"centred, half pixels dropped", "abc", {10, 0, 40, 50}, DT_CENTER, {"14:abc"}},
      {"right-aligned", "abc", {10, 0, 40, 50}, DT_RIGHT, {"19:abc"}},
      {"centred lines each on their own",
       "ab\nabcd",
       {0, 0, 30, 50},
       DT_CENTER,
       {"8:ab", "1:abcd"}},
      {"trailing blanks do not count for centring", "ab  ", {0, 0, 30, 50}, DT_CENTER, {"8:ab"}},
      {"a text wider than the box is centred over it",
       "abcdefgh",
       {0, 0, 28, 50},
       DT_CENTER,
       {"-14:abcdefgh"}},
      // A tab stop every eight widths of "x": 56 pixels.
      {"tabs expand to the next stop",
       "a\tb\tc",
       {0, 0, 200, 50},
       DT_EXPANDTABS,
       {"0:a|56:b|112:c"}},
      {"a tab right on a stop goes to the next one",
       "abcdefgh\tb",
       {0, 0, 200, 50},
       DT_EXPANDTABS,
       {"0:abcdefgh|112:b"}},
      {"without DT_EXPANDTABS a tab is a character", "a\tb", {0, 0, 200, 50}, 0, {"0:a\tb"}},
      {"the accelerator mark is not shown", "&Setup", {0, 0, 100, 50}, 0, {"0:Setup"}},
      {"a doubled mark shows one", "Fish && chips", {0, 0, 100, 50}, 0, {"0:Fish & chips"}},
      {"a lone mark at the end is dropped", "Setup&", {0, 0, 100, 50}, 0, {"0:Setup"}},
      {"DT_NOPREFIX shows marks as they are", "&Setup", {0, 0, 100, 50}, DT_NOPREFIX, {"0:&Setup"}},
  };
  for (const auto& c : cases) {
    TFixedPitch measure;
    const TTextLayout layout = LayoutText(c.text, c.rect, c.flags, measure);
    EXPECT_EQ(Lines(layout), c.lines) << c.what;
    // Each line, the empty ones included, adds 13 to the height, and line i starts at Top + 13 *
    // i.
    EXPECT_EQ(layout.Height, static_cast<int32_t>(c.lines.size()) * 13) << c.what;
    for (std::size_t i = 0; i < layout.Lines.size(); ++i) {
      EXPECT_EQ(layout.Lines[i].Top, c.rect.Top + static_cast<int32_t>(i) * 13) << c.what;
    }
  }
}

TEST(TextLayoutTest, WidthIsTheWidestLineWithoutTrailingBlanks) {
  TFixedPitch measure;
  // The box is 49 wide (5 to 54), so seven characters fit. "aaa bbb ccc" would be 77, so the text
  // wraps after "aaa bbb", and the blank at the break does not count in that line's width.
  const TTextLayout layout =
      LayoutText("aaa bbb ccc dd", {5, 7, 54, 100}, DT_WORDBREAK | DT_CENTER, measure);
  ASSERT_EQ(layout.Lines.size(), 2u);
  EXPECT_EQ(layout.Lines[0].Width, 49);  // "aaa bbb"
  EXPECT_EQ(layout.Lines[1].Width, 42);  // "ccc dd"
  EXPECT_EQ(layout.Width, 49);
  EXPECT_EQ(layout.Lines[0].Top, 7);
  // The second line centres at 5 + (49 - 42) / 2 = 5 + 3 = 8, since the half pixel is dropped.
  EXPECT_EQ(layout.Lines[1].Runs[0].X, 5 + (49 - 42) / 2);
}

TEST(TextLayoutTest, AcceleratorUnderlinesItsCharacterWhereverItLands) {
  const struct {
    const char* what;
    std::string text;
    uint32_t flags;
    std::size_t line;
    int32_t x;
  } cases[] = {
      {"the first character", "&Exit", 0, 0, 0},
      {"inside the word", "E&xit", 0, 0, 7},
      {"after a doubled mark", "a&&&b", 0, 0, 14},
      {"on a wrapped line", "aaa bbb c&cc", DT_WORDBREAK, 1, 7},
      {"after a tab", "a\t&b", DT_EXPANDTABS, 0, 56},
      {"centred with its line", "&ab", DT_CENTER, 0, (70 - 14) / 2},
  };
  // In a box 70 wide: "a&&&b" shows "a&b", so the marked b is at 2 * 7 = 14. "aaa bbb c&cc" wraps
  // after "aaa bbb", and the mark is on the second character of "ccc", at 7. After the tab, b
  // starts at the stop at 56. Centred "ab" is 14 wide, so it starts at (70 - 14) / 2 = 28, and so
  // does the underline.
  for (const auto& c : cases) {
    TFixedPitch measure;
    const TTextLayout layout = LayoutText(c.text, {0, 0, 70, 100}, c.flags, measure);
    ASSERT_GT(layout.Lines.size(), c.line) << c.what;
    std::size_t marks = 0;
    for (const TTextLine& line : layout.Lines) marks += line.Underlines.size();
    // Exactly one underline in the whole layout: a mark never underlines twice, and it never
    // underlines on another line as well.
    EXPECT_EQ(marks, 1u) << c.what;
    ASSERT_EQ(layout.Lines[c.line].Underlines.size(), 1u) << c.what;
    EXPECT_EQ(layout.Lines[c.line].Underlines[0].X, c.x) << c.what;
    EXPECT_EQ(layout.Lines[c.line].Underlines[0].Width, 7) << c.what;
  }
  TFixedPitch measure;
  // With DT_NOPREFIX the "&" is plain text, so nothing is underlined.
  EXPECT_TRUE(
      LayoutText("&Exit", {0, 0, 70, 100}, DT_NOPREFIX, measure).Lines[0].Underlines.empty());
}

}  // namespace
