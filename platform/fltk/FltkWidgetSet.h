// The FLTK 1.3 backend of the forms layer: the only place that sees FLTK.
//
// Every call from FLTK into our code (a paint, a click, a mouse event, a key, a close request, a
// menu item) goes through GuardedCall, so that no exception of ours travels through FLTK's frames.
//
// For start-up benchmarks only: TAVRIX_QUIT_AFTER_FIRST_PAINT=1 in the environment makes a form
// close itself right after its first paint, which ends the program normally.
#pragma once

#include <memory>
#include <vector>

#include "Controls.h"
#include "FltkDisplay.h"

class Fl_Widget;
class TFltkCanvas;
struct TPendingPopup;

class TFltkWidgetSet : public TWidgetSet {
 public:
  // Opens the display (raises ENoDisplay without one, see FltkDisplay.h) and prepares FLTK: the
  // classic look, the fonts. Sets itself as the widget set in use and the screen's canvas.
  TFltkWidgetSet();
  ~TFltkWidgetSet() override;
  TFltkWidgetSet(const TFltkWidgetSet&) = delete;
  TFltkWidgetSet& operator=(const TFltkWidgetSet&) = delete;

  // A form is a double-buffered top-level window, containers are groups that paint their
  // windowless children, buttons classic push buttons, memos text editors.
  std::unique_ptr<TFormPeer> CreateFormPeer(TCustomForm& form) override;
  std::unique_ptr<TContainerPeer> CreateContainerPeer(TWinControl& control,
                                                      TWinControlPeer& parent) override;
  std::unique_ptr<TButtonPeer> CreateButtonPeer(TButton& button, TWinControlPeer& parent) override;
  std::unique_ptr<TMemoPeer> CreateMemoPeer(TMemo& memo, TWinControlPeer& parent) override;
  void Run() override;
  void Quit() override;
  void ProcessMessages() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  TWinControl* FocusedControl() override;
  // FLTK's popup menus wait until one is chosen; this one is shown from the event loop right
  // after the call returns.
  void PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override;
  void SetApplicationIcon(const TBitmap& icon, uint32_t transparentRgb) override;

  // Whether text is drawn in outline fonts (else in the server's core font, see FltkFonts.h).
  bool OutlineFonts() const { return FOutlineFonts; }

 private:
  static void ShowPendingPopup(void* data);

  bool FOutlineFonts = false;
  bool FQuitRequested = false;
  std::unique_ptr<TFltkCanvas> FScreenCanvas;
  std::vector<std::unique_ptr<TPendingPopup>> FPopups;
};

// The FLTK widget that the backend made for a windowed control, or nullptr while it has none.
Fl_Widget* FltkWidgetOf(const TWinControl& control);
