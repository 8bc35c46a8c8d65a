/*
 * Builds and runs a modal message box. The window measures its text with a measuring canvas, sizes
 * itself around the text, the optional stop icon and one centred OK button, and centres itself on
 * the screen. ShowMessageBox keeps it on the stack, focuses the button and runs FLTK's loop until
 * the box is hidden.
 */
#include "FltkMessageBox.h"

#include "FltkX.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "FltkCanvas.h"
#include "FltkWidgets.h"
#include "Latin1.h"
#include "WidgetSet.h"

namespace {

constexpr int Margin = 12;
constexpr int IconSize = 32;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
constexpr int MaxTextWidth = 400;
constexpr int MinWidth = 160;
constexpr uint32_t TextFlags = DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;

// The classic stop sign: a red disc with a dark rim and a white cross.
void DrawStopIcon(int x, int y) {
  SetDrawColor(ColorToRGB(clRed));
  fl_pie(x, y, IconSize - 1, IconSize - 1, 0, 360);
  SetDrawColor(ColorToRGB(clMaroon));
  fl_arc(x, y, IconSize - 1, IconSize - 1, 0, 360);
  SetDrawColor(ColorToRGB(clWhite));
  fl_line_style(FL_SOLID | FL_CAP_SQUARE, 3);
  fl_line(x + 10, y + 10, x + 21, y + 21);
  fl_line(x + 21, y + 10, x + 10, y + 21);
  fl_line_style(0);
}

class TMessageBoxWindow : public Fl_Double_Window {
 public:
  TMessageBoxWindow(const std::string& text, bool stopIcon)
      : Fl_Double_Window(0, 0, 1, 1), FText(text), FStopIcon(stopIcon) {
    end();
    // The text's size decides the box's.
    TFltkCanvas measuring = TFltkCanvas::Measuring();
    // The 400-pixel width is where lines wrap; DT_CALCRECT fills in the height the wrapped text
    // needs.
    FTextRect = {0, 0, MaxTextWidth, 0};
    measuring.DrawText(FText, FTextRect, TextFlags | DT_CALCRECT, FFont, 0);
    const int textLeft = Margin + (FStopIcon ? IconSize + Margin : 0);
    // Text shorter than the icon is centred beside it: a 13-pixel line starts at 12 + (32 - 13) /
    // 2 = 21.
    const int top = FStopIcon && FTextRect.Height() < IconSize
                        ? Margin + (IconSize - FTextRect.Height()) / 2
                        : Margin;
    OffsetRect(FTextRect, textLeft, top);
    const int contentBottom = std::max(FTextRect.Bottom, FStopIcon ? Margin + IconSize : 0);
    // The widest of text, button and minimum wins: text ending at 300 gives 312, while a short
    // word still gets 160.
    const int width = std::max({FTextRect.Right + Margin, ButtonWidth + 2 * Margin, MinWidth});
    const int height = contentBottom + Margin + ButtonHeight + Margin;
    size(width, height);
    // Equal minimum and maximum keep the user from resizing the box.
    size_range(width, height, width, height);
    position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
    callback(&CloseBox);

    // The button is centred horizontally and sits one margin above the bottom edge.
    FButton = new TButtonWidget((width - ButtonWidth) / 2, height - Margin - ButtonHeight,
                                ButtonWidth, ButtonHeight);
    FButton->SetCaption("OK");
    FButton->OnPress = [this] { hide(); };
    add(FButton);
    set_modal();
  }

  TButtonWidget& Button() { return *FButton; }

 protected:
  void draw() override {
    SetDrawColor(ColorToRGB(clBtnFace));
    fl_rectf(0, 0, w(), h());
    if (FStopIcon) DrawStopIcon(Margin, Margin);
    TFltkCanvas canvas(0, 0);
    TRect rect = FTextRect;
    canvas.DrawText(FText, rect, TextFlags, FFont, ColorToRGB(clWindowText));
    draw_children();
  }

 private:
  // OK, Escape and the close box all close the box.
  static void CloseBox(Fl_Widget* window, void* /*data*/) { window->hide(); }

  std::string FText;
  bool FStopIcon;
  TFont FFont;  // "MS Sans Serif", 11 pixels: the forms' own
  TRect FTextRect;
  TButtonWidget* FButton = nullptr;
};

}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  // With no current group, the new window is not added to a group left open elsewhere and stays
  // top-level.
  Fl_Group::current(nullptr);
  TMessageBoxWindow box(text, (flags & MB_ICONSTOP) != 0);
  box.copy_label(Latin1ToUtf8(caption).c_str());
  box.show();
  // With the focus on OK, Enter or Space close the box at once.
  box.Button().take_focus();
  while (box.shown()) Fl::wait();
  return 1;  // OK
}
