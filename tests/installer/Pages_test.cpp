// The two pages of the setup program rendered by the real form on the FLTK backend in a virtual
// X server, checked on the pixels that the server holds: the frame, the emblem, the captions, the
// feature list, the link, and the icon that the window carries.
#include <gtest/gtest.h>

#include "FltkTestSupport.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <cstdlib>
#include <vector>

#include "FormResource.h"
#include "ProgramResources.h"
#include "Project1.h"
#include "TestSupport.h"
#include "Unit1.h"

namespace {

using namespace FltkTest;

const auto* const GFltkEnvironment = ::testing::AddGlobalTestEnvironment(new TFltkTestEnvironment);

constexpr uint32_t PageColour = 0xC0C0C0;  // button face
constexpr uint32_t Highlight = 0xFFFFFF;
constexpr uint32_t Shadow = 0x808080;
constexpr uint32_t Navy = 0x000080;
constexpr uint32_t Black = 0x000000;

TRect Box(const TControl& control) {
  return {control.Left(), control.Top(), control.Left() + control.Width(),
          control.Top() + control.Height()};
}

// The installer's own form, without files: the pages do not need them.
class PagesTest : public ::testing::Test {
 protected:
  PagesTest() : FTmp(true) {
    const TBytes text = ReadWholeFile(TAVRIX_FORM_TEXT);
    RegisterForm(std::string(text.begin(), text.end()));
    RegisterProgramResources();
    InitApplicationObjects().SetExeName("/opt/tavrix-setup");
    Application->MessageBoxHook = [](const std::string&, const std::string&, uint32_t) {
      return 1;
    };
    Application->Initialize();
    Form1 = static_cast<TForm1*>(Application->CreateForm(TForm1::StaticClassInfo()));
    Form1->Show();
    Settle();
  }
  ~PagesTest() override {
    DoneApplicationObjects();
    Form1 = nullptr;
    ClearResources();
    Settle();
  }

  static Fl_Window& Window() { return *WindowOf(*Form1); }
  static TShot Page() { return Grab(Window()); }

 private:
  TTempDir FTmp;
};

TEST_F(PagesTest, FrameTopEdgeIsBrokenBehindTheEditionLabel) {
  const TShot page = Page();
  const int labelRight = Form1->Label1->Left() + Form1->Label1->Width();
  ASSERT_GT(labelRight, 290);
  // Left of the label the etched frame runs along rows 8 (shadow) and 9 (highlight).
  for (int x : {20, 150, 270}) {
    EXPECT_EQ(page.Pixel(x, 8), Shadow) << x;
    EXPECT_EQ(page.Pixel(x, 9), Highlight) << x;
  }
  // Under the label's leading blank the page colour covers both rows.
  EXPECT_EQ(page.Pixel(281, 8), PageColour);
  EXPECT_EQ(page.Pixel(281, 9), PageColour);
  // Past its trailing blank the frame shows again.
  EXPECT_EQ(page.Pixel(labelRight + 2, 8), Shadow);
  EXPECT_EQ(page.Pixel(labelRight + 2, 9), Highlight);
}

TEST_F(PagesTest, EmblemSitsSevenRightSixDownWithItsAquaNotDrawn) {
  const TShot page = Page();
  const TRect box{16, 16, 16 + 65, 16 + 57};
  EXPECT_EQ(page.Count(box, 0x00FFFF), 0) << "aqua pixels must let the page show";
  // The globe's sea at emblem pixel (24, 15), lime land at (20, 6) beside the white shine.
  EXPECT_EQ(page.Pixel(16 + 7 + 24, 16 + 6 + 15), 0x0000FFu);
  EXPECT_EQ(page.Pixel(16 + 7 + 20, 16 + 6 + 6), 0x00FF00u);
  EXPECT_EQ(page.Pixel(16 + 7 + 18, 16 + 6 + 6), 0xFFFFFFu);
  // The stand's navy foot ends one pixel above the emblem's transparent bottom rows.
  EXPECT_EQ(page.Pixel(16 + 7 + 12, 16 + 6 + 41), Navy);
  EXPECT_EQ(page.Pixel(16 + 7 + 12, 16 + 6 + 42), PageColour);
  // Nothing of it strays left of or above its place.
  EXPECT_EQ(page.Count({16, 16, 16 + 7, 16 + 57}, Navy), 0);
  EXPECT_EQ(page.Count({16, 16, 16 + 65, 16 + 6}, Navy), 0);
}

TEST_F(PagesTest, SloganAloneIsTurned) {
  const TShot page = Page();
  constexpr uint32_t Maroon = 0x800000;
  const TRect box = Box(*Form1->RotateLabel6);
  const int quarter = box.Width() / 4;
  const int leftTop = page.TopRowOf({box.Left, box.Top, box.Left + quarter, box.Bottom}, Maroon);
  const int rightTop = page.TopRowOf({box.Right - quarter, box.Top, box.Right, box.Bottom}, Maroon);
  ASSERT_GE(leftTop, 0);
  ASSERT_GE(rightTop, 0);
  EXPECT_GE(leftTop - rightTop, 6) << "turned 3 degrees counterclockwise, the end rises";

  // The title, level: its capitals start on one row from end to end.
  const TRect title = Box(*Form1->RotateLabel2);
  const int tq = title.Width() / 4;
  const int titleLeft = page.TopRowOf({title.Left, title.Top, title.Left + tq, title.Bottom}, Navy);
  const int titleRight =
      page.TopRowOf({title.Left + tq, title.Top, title.Left + 2 * tq, title.Bottom}, Navy);
  ASSERT_GE(titleLeft, 0);
  EXPECT_LE(std::abs(titleLeft - titleRight), 1);
}

TEST_F(PagesTest, FeatureListStaysInItsBoxUnderTheClosingLine) {
  const TShot page = Page();
  const TRotateLabel* features = Form1->RotateLabel3;
  EXPECT_EQ(features->Width(), 361);
  EXPECT_EQ(features->Height(), 65);
  // Its text is drawn inside the box ...
  EXPECT_GT(page.Count({16, 112, 16 + 361, 112 + 60}, Black), 50);
  // ... and nothing of it below the box, where only the frame's inner rows follow.
  EXPECT_EQ(page.Count({16, 177, 16 + 361, 177 + 6}, Black), 0);
  // The closing line lies over the box's last two rows: highlight, then shadow.
  for (int x : {16, 100, 200, 384}) {
    EXPECT_EQ(page.Pixel(x, 175), Highlight) << x;
    EXPECT_EQ(page.Pixel(x, 176), Shadow) << x;
  }
  // The opening line: highlight on row 104, shadow on 105.
  EXPECT_EQ(page.Pixel(200, 104), Highlight);
  EXPECT_EQ(page.Pixel(200, 105), Shadow);
}

TEST_F(PagesTest, LinkIsNavyNotUnderlinedWithTheHandCursor) {
  const TShot page = Page();
  const TRect box = Box(*Form1->UrlLabel1);
  EXPECT_GT(page.Count(box, Navy), 20);
  EXPECT_EQ(page.Count(box, 0x0000FF), 0) << "not the link colour of its class";
  // No row of the box is an underline: none is navy over most of the text's width.
  for (int y = box.Top; y < box.Bottom; ++y) {
    EXPECT_LT(page.Count({box.Left, y, box.Right, y + 1}, Navy), box.Width() / 2) << "row " << y;
  }
  // Hovering over it shows the hand pointer.
  MovePointer(Window(), (box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
  const TCursorShot shown = ShownCursor();
  EXPECT_EQ(shown, FontCursorShot(Window(), XC_hand2));
}

TEST_F(PagesTest, TextOfThePagesIsDrawnWithoutAntialiasing) {
  const TShot page = Page();
  // The title's box: navy lettering with its white and grey layers on the page, nothing else.
  std::vector<uint32_t> colours = page.Colours(Box(*Form1->RotateLabel2));
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<uint32_t>{Navy, Shadow, PageColour, Highlight}));
}

TEST_F(PagesTest, LicencePageShowsItsHeadingAndNotice) {
  Form1->Notebook1->SetActivePage("License");
  const TShot page = Page();
  EXPECT_GT(page.Count({8, 8, 8 + 310, 8 + 19}, Navy), 50) << "the heading";
  EXPECT_GT(page.Count({8, 216, 8 + 201, 216 + 14}, Black), 30) << "the rights notice";
  // Raised lettering: the highlight layer shows up and left of the navy face.
  EXPECT_GT(page.Count({8, 8, 8 + 310, 8 + 19}, Highlight), 20);
}

TEST_F(PagesTest, WindowsCarryTheProgramIconWithoutItsAquaBackground) {
  // The icon as the window manager reads it: width, height, then ARGB pixels, rows top first.
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(fl_display, fl_xid(&Window()), XInternAtom(fl_display, "_NET_WM_ICON", False),
                     0, 1 << 16, False, XA_CARDINAL, &type, &format, &items, &after, &data);
  ASSERT_NE(data, nullptr) << "no icon";
  std::vector<unsigned long> icon(reinterpret_cast<unsigned long*>(data),
                                  reinterpret_cast<unsigned long*>(data) + items);
  XFree(data);
  ASSERT_EQ(icon.size(), 2u + 32u * 32u);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  // Each a 32-bit value, held in a long.
  const auto pixel = [&](int x, int y) {
    return static_cast<uint32_t>(icon[2 + static_cast<std::size_t>(y * 32 + x)] & 0xFFFFFFFFu);
  };
  EXPECT_EQ(pixel(0, 31) >> 24, 0u) << "the aqua corner is not drawn";
  EXPECT_EQ(pixel(10, 18) & 0xFFFFFF, 0x008080u) << "the screen's teal glass";
  EXPECT_EQ(pixel(10, 18) >> 24, 0xFFu);
}

}  // namespace
