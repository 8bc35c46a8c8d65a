// The FLTK widgets of the backend's peers: containers (forms, notebooks, pages) that paint their
// windowless children and hand them the mouse, the classic push button, the text box. Each one
// knows the control it stands for until its peer goes (TFltkLink).
//
// Every call from these widgets into the controls goes through GuardedCall, and after each such
// call a widget reads its Control afresh: the call may have destroyed the peer, which unlinks the
// widget at once and has FLTK delete it only once the event is over (Fl::delete_widget).
#pragma once

#include "FltkX.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Editor.H>

#include <functional>
#include <memory>
#include <string>

#include "Controls.h"

class TFltkLink {
 public:
  TWinControl* Control = nullptr;
  // The peer is going: forget the control and everything that points into it.
  virtual void Unlink() { Control = nullptr; }

 protected:
  ~TFltkLink() = default;
};

// The control of a widget of this backend, or nullptr (another widget, or one whose peer went).
TWinControl* ControlOf(Fl_Widget* widget);
// The top-level window that holds a widget (the widget itself for a top-level window).
Fl_Window* TopWindow(Fl_Widget* widget);
// Where a widget's client area starts in its window's coordinates: (0, 0) for a window, its
// position for any other widget, since FLTK places every widget relative to its window.
TPoint ClientOrigin(const Fl_Widget& widget);

// Installs the classic look: the plain scheme, the classic grey palette and 3-D frames for every
// raised and sunken box FLTK draws (scroll bars, menus), and a visible focus.
void InstallClassicLook();

// Draws the classic raised edge of a button, or its pressed look, in a rectangle of the window.
void DrawClassicButtonFrame(int x, int y, int w, int h, bool pressed, bool focused);

// Forms and containers: the background, then the windowless children (PaintWindow), then the
// windowed children above them; mouse presses, releases and moves over the client area go to
// the windowless child under the pointer or to the container, as WidgetSet.h says.
template <class TBase>
class TContainerWidget : public TBase, public TFltkLink {
 public:
  template <class... TArgs>
  explicit TContainerWidget(TArgs... args) : TBase(args...) {
    this->end();
    this->resizable(nullptr);
    // Containers keep FLTK's focus handling: a group takes no focus of its own, but remembers
    // which of its children had it when the window loses the keyboard and gives it back when the
    // window gets the keyboard again. Without it nothing would have the focus then, and no key
    // would reach the form.
  }

  ~TContainerWidget() override;

  uint32_t Background = 0xC0C0C0;

  void Unlink() override {
    TFltkLink::Unlink();
    FCaptured = nullptr;
  }
  // Schedules a repaint. One asked for while the container paints (a label that sizes itself
  // as it paints) follows that paint, which FLTK would otherwise let swallow it.
  void Repaint();

 protected:
  void draw() override;
  int handle(int event) override;
  // Called after each paint of the whole client area.
  virtual void Painted() {}

 private:
  TPoint EventPoint() const;
  TControl* TargetAt(TPoint p) const;
  TControl* Captured() const;
  TPoint ClientPoint(const TControl* target, TPoint p) const;
  void Press();
  void Release();
  void Hover();
  static void RepaintLater(void* data);

  TControl* FCaptured = nullptr;
  bool FPainting = false;
  bool FRepaintAfterPaint = false;
};

using TContainerGroup = TContainerWidget<Fl_Group>;

// A form's window: a container that is a top-level window, closes its form at the close box
// and moves the focus through the form's controls in tab order at Tab and Shift+Tab.
class TFormWidget : public TContainerWidget<Fl_Double_Window> {
 public:
  TFormWidget();
  ~TFormWidget() override;
  TFormWidget(const TFormWidget&) = delete;
  TFormWidget& operator=(const TFormWidget&) = delete;

  // For start-up benchmarks: the first paint closes the form once it is done.
  static void SetQuitAfterFirstPaint(bool value);

 protected:
  int handle(int event) override;
  void Painted() override;

 private:
  static void CloseBox(Fl_Widget* widget, void* data);
  static void CloseAfterPaint(void* data);
  void MoveFocus(bool backwards);

  bool FPainted = false;
};

// The classic grey push button: a raised 3-D edge, sunken while pressed, a black frame and a
// dotted rectangle when it has the focus, the caption centred in the button's font ("&" marks
// the accelerator). The left button, Enter and Space press it; a right click asks for the
// control's context menu.
class TButtonWidget : public Fl_Button, public TFltkLink {
 public:
  TButtonWidget(int x, int y, int w, int h);

  void SetCaption(const std::string& caption);
  void SetFont(const TFont& font) {
    FFont.Assign(font);
    redraw();
  }
  TCursor Cursor = crDefault;
  // Called when a button without a control is pressed (the message box's).
  std::function<void()> OnPress;

 protected:
  void draw() override;
  int handle(int event) override;

 private:
  static void Pressed(Fl_Widget* widget, void* data);

  std::string FCaption;
  TFont FFont;
};

// The buffer of a text box, made before the text box and destroyed after it.
struct TOwnedTextBuffer {
  std::unique_ptr<Fl_Text_Buffer> Buffer = std::make_unique<Fl_Text_Buffer>();
};

// The multi-line text box. Read-only, the user can move the caret, select and copy (Ctrl+C),
// but no key, paste or drop changes the text.
class TMemoWidget : private TOwnedTextBuffer, public Fl_Text_Editor, public TFltkLink {
 public:
  TMemoWidget(int x, int y, int w, int h);

  void SetText(const std::string& latin1);
  std::string Text() const;
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool ReadOnly() const { return FReadOnly; }
  // Lines break at the box's width.
  bool WordWrap() const { return mContinuousWrap != 0; }
  TCursor Cursor = crDefault;

 protected:
  int handle(int event) override;

 private:
  bool FReadOnly = false;
};
