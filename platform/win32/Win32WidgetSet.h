// The Win32 backend of the forms layer: the only place that sees the system's windows, controls
// and GDI. The program's one thread runs the message loop; every call from a window procedure
// into our code goes through GuardedCall, so that no C++ exception travels through the system's
// frames.
//
// What the system does its own way here: forms are top-level windows of our own class, pages
// child windows, buttons the system's BUTTON, the memo a multi-line EDIT; message boxes are the
// system's (MessageBoxA), popup menus too (TrackPopupMenu), and the system colours (clBtnFace
// ...) are the system's own, read at start and again whenever the user changes them.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Controls.h"
#include "Win32Canvas.h"
#include "Win32Peers.h"

struct TWin32PendingPopup;

class TWin32WidgetSet : public TWidgetSet {
 public:
  // Registers the window classes and makes the hidden window that the widget set receives its
  // own messages in (menus to show, the clipboard, the end of the session, colour changes). Sets
  // itself as the widget set in use, the screen's canvas, and the system's colours as those of
  // the forms. Raises ENoDisplay when the system makes no window (a session without a desktop),
  // EInvalidOperation when it refuses a window class.
  TWin32WidgetSet();
  ~TWin32WidgetSet() override;
  TWin32WidgetSet(const TWin32WidgetSet&) = delete;
  TWin32WidgetSet& operator=(const TWin32WidgetSet&) = delete;

  std::unique_ptr<TFormPeer> CreateFormPeer(TCustomForm& form) override;
  std::unique_ptr<TContainerPeer> CreateContainerPeer(TWinControl& control,
                                                      TWinControlPeer& parent) override;
  std::unique_ptr<TButtonPeer> CreateButtonPeer(TButton& button, TWinControlPeer& parent) override;
  std::unique_ptr<TMemoPeer> CreateMemoPeer(TMemo& memo, TWinControlPeer& parent) override;
  void Run() override;
  void Quit() override;
  void ProcessMessages() override;
  // The system's message box: owned by the active form, or by none with MB_TASKMODAL.
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  TWinControl* FocusedControl() override;
  // The system's popup menus wait until one is chosen; this one is shown from the message loop
  // right after the call returns.
  void PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override;
  void SetApplicationIcon(const TBitmap& icon, uint32_t transparentRgb) override;

 private:
  static LRESULT CALLBACK UtilityProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
  // Handles one message of the loop: the form's keys first, then the window's procedure.
  static void Dispatch(MSG& msg);
  void ShowPendingPopup(TWin32PendingPopup* popup);
  void ReadSystemColors();
  bool OpenClipboardOfOurs();

  TWin32Context FContext;
  HWND FUtility = nullptr;
  // A memory context like the screen's, for measuring text outside a paint.
  HDC FScreenDC = nullptr;
  std::unique_ptr<TWin32Canvas> FScreenCanvas;
  std::array<uint32_t, 25> FSystemColors{};
  bool FQuitRequested = false;
  std::vector<std::unique_ptr<TWin32PendingPopup>> FPopups;
};
