#include "FltkWidgets.h"

#include "FltkX.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "FltkCanvas.h"
#include "FltkCursors.h"
#include "FltkFonts.h"
#include "FltkWakeUp.h"
#include "Forms.h"
#include "Latin1.h"

namespace {

bool GQuitAfterFirstPaint = false;

uint32_t Rgb(TColor color) { return ColorToRGB(color); }

// The shift-state bit of each modifier key and each held mouse button.
const struct {
  int State;
  TShiftState Bit;
} StateBits[] = {{FL_SHIFT, ssShift},  {FL_ALT, ssAlt},       {FL_CTRL, ssCtrl},
                 {FL_BUTTON1, ssLeft}, {FL_BUTTON3, ssRight}, {FL_BUTTON2, ssMiddle}};

TShiftState ShiftState() {
  TShiftState shift = 0;
  for (const auto& entry : StateBits) {
    if (Fl::event_state(entry.State)) shift |= entry.Bit;
  }
  return shift;
}

// The mouse button of an event, by FLTK's number (1 left, 2 middle, 3 right).
constexpr TMouseButton MouseButtons[] = {mbLeft, mbLeft, mbMiddle, mbRight};

TMouseButton EventButton() {
  const int button = Fl::event_button();
  return button >= 0 && button < static_cast<int>(std::size(MouseButtons)) ? MouseButtons[button]
                                                                           : mbLeft;
}

// The second press of a double click. FLTK counts the presses of one button that follow each
// other within its double-click time and distance: 0 for a single press, 1 for the second ...
// The rule of the controls makes every second one of them a double click, so a third press is a
// single one again.
bool IsDoubleClick() { return Fl::event_clicks() % 2 == 1; }

// --- Classic frames --------------------------------------------------------------------------

void HLine(int x, int y, int w, TColor color) {
  SetDrawColor(Rgb(color));
  fl_xyline(x, y, x + w - 1);
}

void VLine(int x, int y, int h, TColor color) {
  SetDrawColor(Rgb(color));
  fl_yxline(x, y, y + h - 1);
}

// One ring of a 3-D edge: topLeft along the top row and left column, bottomRight along the
// bottom row and right column.
void Ring(int x, int y, int w, int h, TColor topLeft, TColor bottomRight) {
  if (w <= 0 || h <= 0) return;
  HLine(x, y, w - 1, topLeft);
  VLine(x, y, h - 1, topLeft);
  HLine(x, y + h - 1, w, bottomRight);
  VLine(x + w - 1, y, h, bottomRight);
}

void RaisedFrame(int x, int y, int w, int h, Fl_Color) {
  Ring(x, y, w, h, clBtnHighlight, cl3DDkShadow);
  Ring(x + 1, y + 1, w - 2, h - 2, cl3DLight, clBtnShadow);
}

void SunkenFrame(int x, int y, int w, int h, Fl_Color) {
  Ring(x, y, w, h, clBtnShadow, clBtnHighlight);
  Ring(x + 1, y + 1, w - 2, h - 2, cl3DDkShadow, cl3DLight);
}

void RaisedBox(int x, int y, int w, int h, Fl_Color c) {
  fl_rectf(x + 2, y + 2, w - 4, h - 4, c);
  RaisedFrame(x, y, w, h, c);
}

void SunkenBox(int x, int y, int w, int h, Fl_Color c) {
  fl_rectf(x + 2, y + 2, w - 4, h - 4, c);
  SunkenFrame(x, y, w, h, c);
}

void ThinRaisedBox(int x, int y, int w, int h, Fl_Color c) {
  fl_rectf(x + 1, y + 1, w - 2, h - 2, c);
  Ring(x, y, w, h, clBtnHighlight, clBtnShadow);
}

void ThinSunkenBox(int x, int y, int w, int h, Fl_Color c) {
  fl_rectf(x + 1, y + 1, w - 2, h - 2, c);
  Ring(x, y, w, h, clBtnShadow, clBtnHighlight);
}

// The dotted focus rectangle: every other pixel of its outline.
void FocusRect(int x, int y, int w, int h) {
  SetDrawColor(Rgb(clBtnText));
  for (int i = 0; i < w; i += 2) {
    fl_point(x + i, y);
    fl_point(x + i, y + h - 1);
  }
  for (int i = 0; i < h; i += 2) {
    fl_point(x, y + i);
    fl_point(x + w - 1, y + i);
  }
}


}  // namespace

TWinControl* ControlOf(Fl_Widget* widget) {
  auto* link = dynamic_cast<TFltkLink*>(widget);
  return link ? link->Control : nullptr;
}

Fl_Window* TopWindow(Fl_Widget* widget) {
  Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
  while (window && window->window()) window = window->window();
  return window;
}

TPoint ClientOrigin(const Fl_Widget& widget) {
  if (const_cast<Fl_Widget&>(widget).as_window()) return {0, 0};
  return {widget.x(), widget.y()};
}

void InstallClassicLook() {
  Fl::scheme("base");
  Fl::visible_focus(1);
  Fl::dnd_text_ops(0);
  Fl::scrollbar_size(16);
  const auto set = [](Fl_Color index, TColor color) {
    const uint32_t rgb = Rgb(color);
    Fl::set_color(index, static_cast<uchar>(rgb & 0xFF), static_cast<uchar>((rgb >> 8) & 0xFF),
                  static_cast<uchar>((rgb >> 16) & 0xFF));
  };
  set(FL_BACKGROUND_COLOR, clBtnFace);
  set(FL_BACKGROUND2_COLOR, clWindow);
  set(FL_FOREGROUND_COLOR, clWindowText);
  set(FL_INACTIVE_COLOR, clGrayText);
  set(FL_SELECTION_COLOR, clHighlight);
  Fl::set_boxtype(FL_UP_BOX, RaisedBox, 2, 2, 4, 4);
  Fl::set_boxtype(FL_DOWN_BOX, SunkenBox, 2, 2, 4, 4);
  Fl::set_boxtype(FL_UP_FRAME, RaisedFrame, 2, 2, 4, 4);
  Fl::set_boxtype(FL_DOWN_FRAME, SunkenFrame, 2, 2, 4, 4);
  Fl::set_boxtype(FL_THIN_UP_BOX, ThinRaisedBox, 1, 1, 2, 2);
  Fl::set_boxtype(FL_THIN_DOWN_BOX, ThinSunkenBox, 1, 1, 2, 2);
}

void DrawClassicButtonFrame(int x, int y, int w, int h, bool pressed, bool focused) {
  if (focused || pressed) {
    SetDrawColor(Rgb(cl3DDkShadow));
    fl_rect(x, y, w, h);
    ++x, ++y, w -= 2, h -= 2;
  }
  if (pressed) {
    SetDrawColor(Rgb(clBtnShadow));
    fl_rect(x, y, w, h);
  } else {
    RaisedFrame(x, y, w, h, FL_BACKGROUND_COLOR);
  }
}

// --- TContainerWidget ------------------------------------------------------------------------

template <class TBase>
TContainerWidget<TBase>::~TContainerWidget() {
  Fl::remove_timeout(&RepaintLater, this);
}

template <class TBase>
void TContainerWidget<TBase>::Repaint() {
  if (FPainting) {
    FRepaintAfterPaint = true;
  } else {
    this->redraw();
  }
}

template <class TBase>
void TContainerWidget<TBase>::RepaintLater(void* data) {
  static_cast<TContainerWidget*>(data)->redraw();
}

template <class TBase>
void TContainerWidget<TBase>::draw() {
  const TPoint origin = ClientOrigin(*this);
  const bool whole = this->damage() & ~FL_DAMAGE_CHILD;
  if (whole) {
    SetDrawColor(Background);
    fl_rectf(origin.X, origin.Y, this->w(), this->h());
    if (TWinControl* control = Control) {
      fl_push_clip(origin.X, origin.Y, this->w(), this->h());
      TFltkCanvas canvas(origin.X, origin.Y);
      FPainting = true;
      GuardedCall([&] { control->PaintWindow(canvas); });
      FPainting = false;
      fl_pop_clip();
    }
  }
  this->draw_children();
  if (FRepaintAfterPaint) {
    FRepaintAfterPaint = false;
    Fl::add_timeout(0.0, &RepaintLater, this);
    WakeEventLoop();
  }
  if (whole) Painted();
}

template <class TBase>
int TContainerWidget<TBase>::handle(int event) {
  switch (event) {
    case FL_PUSH:
      // A windowed child under the pointer (a button, a text box) takes its own presses.
      if (TBase::handle(event)) return 1;
      Press();
      return 1;
    case FL_RELEASE:
      Release();
      return 1;
    case FL_DRAG:
      Hover();
      return 1;
    case FL_ENTER:
    case FL_MOVE:
      TBase::handle(event);
      // Over no windowed child: the pointer is this container's.
      if (Fl::belowmouse() == this) Hover();
      return 1;
    case FL_KEYBOARD:
      // Tab goes up to the form, which knows the tab order; FLTK's own would follow the
      // order of the widgets.
      if (Fl::event_key() == FL_Tab) return 0;
      break;
    default:
      break;
  }
  return TBase::handle(event);
}

template <class TBase>
TPoint TContainerWidget<TBase>::EventPoint() const {
  const TPoint origin = ClientOrigin(*this);
  return {Fl::event_x() - origin.X, Fl::event_y() - origin.Y};
}

template <class TBase>
TControl* TContainerWidget<TBase>::TargetAt(TPoint p) const {
  TControl* child = Control->ControlAtPos(p.X, p.Y);
  return child ? child : Control;
}

template <class TBase>
TControl* TContainerWidget<TBase>::Captured() const {
  if (!FCaptured || FCaptured == Control) return FCaptured;
  for (int index = 0; index < Control->ControlCount(); ++index) {
    if (Control->Controls(index) == FCaptured) return FCaptured;
  }
  return nullptr;
}

template <class TBase>
TPoint TContainerWidget<TBase>::ClientPoint(const TControl* target, TPoint p) const {
  if (target == Control) return p;
  return {p.X - target->Left(), p.Y - target->Top()};
}

template <class TBase>
void TContainerWidget<TBase>::Press() {
  if (!Control) return;
  const TPoint p = EventPoint();
  TControl* target = TargetAt(p);
  FCaptured = target;
  const TPoint at = ClientPoint(target, p);
  const TMouseButton button = EventButton();
  const TShiftState shift = ShiftState();
  const bool doubleClick = IsDoubleClick();
  GuardedCall([&] { target->MousePressed(button, shift, at.X, at.Y, doubleClick); });
}

template <class TBase>
void TContainerWidget<TBase>::Release() {
  if (!Control) return;
  const TPoint p = EventPoint();
  TControl* target = Captured();
  FCaptured = nullptr;
  if (!target) target = TargetAt(p);
  const bool onSelf = target == Control;
  const TPoint at = ClientPoint(target, p);
  const TMouseButton button = EventButton();
  const TShiftState shift = ShiftState();
  GuardedCall([&] { target->MouseReleased(button, shift, at.X, at.Y); });
  // The handler may have destroyed the target, this container's peer or the whole form.
  if (button != mbRight || !Control) return;
  const int screenX = Fl::event_x_root(), screenY = Fl::event_y_root();
  TControl* over = Control->ControlAtPos(p.X, p.Y);
  const bool inside = p.X >= 0 && p.Y >= 0 && p.X < this->w() && p.Y < this->h();
  if (!over && onSelf && inside) over = Control;
  if (over) GuardedCall([&] { over->ContextPopup(screenX, screenY); });
}

template <class TBase>
void TContainerWidget<TBase>::Hover() {
  if (!Control) return;
  const TPoint p = EventPoint();
  TControl* hover = Control->ControlAtPos(p.X, p.Y);
  if (Fl_Window* top = TopWindow(this))
    ShowCursor(*top, hover ? hover->Cursor() : Control->Cursor());
  TControl* target = Captured();
  if (!target) target = hover ? hover : Control;
  const TPoint at = ClientPoint(target, p);
  const TShiftState shift = ShiftState();
  GuardedCall([&] { target->MouseMove(shift, at.X, at.Y); });
}

template class TContainerWidget<Fl_Group>;
template class TContainerWidget<Fl_Double_Window>;

// --- TFormWidget -----------------------------------------------------------------------------

TFormWidget::TFormWidget() : TContainerWidget<Fl_Double_Window>(0, 0, 1, 1) {
  callback(&CloseBox, this);
}

TFormWidget::~TFormWidget() { Fl::remove_timeout(&CloseAfterPaint, this); }

void TFormWidget::SetQuitAfterFirstPaint(bool value) { GQuitAfterFirstPaint = value; }

void TFormWidget::CloseBox(Fl_Widget* /*widget*/, void* data) {
  // Escape reaches a window as its callback too; a form without a cancel button ignores it.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* self = static_cast<TFormWidget*>(data);
  if (auto* form = dynamic_cast<TCustomForm*>(self->Control); form && !form->Closing()) {
    GuardedCall([form] { form->Close(); });
  }
}

void TFormWidget::CloseAfterPaint(void* data) {
  auto* self = static_cast<TFormWidget*>(data);
  if (auto* form = dynamic_cast<TCustomForm*>(self->Control); form && !form->Closing()) {
    GuardedCall([form] { form->Close(); });
  }
}

void TFormWidget::Painted() {
  // After the whole paint is done, so that the children are painted in this same round; the
  // loop, which began its wait before this paint, is woken to see the timer.
  if (GQuitAfterFirstPaint && !FPainted) {
    Fl::add_timeout(0.0, &CloseAfterPaint, this);
    WakeEventLoop();
  }
  FPainted = true;
}

int TFormWidget::handle(int event) {
  if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab &&
      !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
    MoveFocus(Fl::event_state(FL_SHIFT) != 0);
    return 1;
  }
  return TContainerWidget<Fl_Double_Window>::handle(event);
}

void TFormWidget::MoveFocus(bool backwards) {
  TWinControl* form = Control;
  if (!form) return;
  TWinControl* target = form->FindNextTabStop(ControlOf(Fl::focus()), backwards);
  if (!target) return;
  GuardedCall([target] { target->SetFocus(); });
}

// --- TButtonWidget ---------------------------------------------------------------------------

TButtonWidget::TButtonWidget(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
  box(FL_NO_BOX);
  when(FL_WHEN_RELEASE);
  callback(&Pressed, this);
}

void TButtonWidget::SetCaption(const std::string& caption) {
  FCaption = caption;
  // The label is not drawn (draw() does that); FLTK tests it for the "&" accelerator.
  copy_label(Latin1ToUtf8(caption).c_str());
  redraw();
}

void TButtonWidget::Pressed(Fl_Widget* /*widget*/, void* data) {
  auto* self = static_cast<TButtonWidget*>(data);
  if (TWinControl* control = self->Control) {
    GuardedCall([control] { control->Click(); });
  } else if (self->OnPress) {
    self->OnPress();
  }
}

void TButtonWidget::draw() {
  const bool pressed = value() != 0;
  const bool focused = Fl::focus() == this && active_r();
  SetDrawColor(Rgb(clBtnFace));
  fl_rectf(x(), y(), w(), h());
  DrawClassicButtonFrame(x(), y(), w(), h(), pressed, focused);
  // The caption, one pixel right and down while pressed; etched when disabled.
  const int shift = pressed ? 1 : 0;
  TFltkCanvas canvas(x() + shift, y() + shift);
  TRect measure{0, 0, w(), h()};
  canvas.DrawText(FCaption, measure, DT_CALCRECT | DT_SINGLELINE, FFont, 0);
  const int top = (h() - measure.Height()) / 2;
  TRect rect{0, top, w(), top + measure.Height()};
  const uint32_t flags = DT_CENTER | DT_SINGLELINE | DT_NOCLIP;
  if (active_r()) {
    canvas.DrawText(FCaption, rect, flags, FFont, Rgb(clBtnText));
  } else {
    TRect etched = rect;
    OffsetRect(etched, 1, 1);
    canvas.DrawText(FCaption, etched, flags, FFont, Rgb(clBtnHighlight));
    canvas.DrawText(FCaption, rect, flags, FFont, Rgb(clGrayText));
  }
  if (focused) FocusRect(x() + 4, y() + 4, w() - 8, h() - 8);
}

int TButtonWidget::handle(int event) {
  switch (event) {
    case FL_PUSH:
    case FL_DRAG:
      // Only the left button presses a button; the others are taken so that their release
      // comes here.
      if (Fl::event_button() != FL_LEFT_MOUSE && event == FL_PUSH) return 1;
      if (event == FL_DRAG && !Fl::event_state(FL_BUTTON1)) return 1;
      break;
    case FL_RELEASE:
      if (Fl::event_button() == FL_RIGHT_MOUSE) {
        if (TWinControl* control = Control) {
          const int screenX = Fl::event_x_root(), screenY = Fl::event_y_root();
          GuardedCall([&] { control->ContextPopup(screenX, screenY); });
        }
        return 1;
      }
      if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
      break;
    case FL_KEYBOARD:
      if ((Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) && Fl::focus() == this &&
          !Fl::event_state(FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) {
        do_callback();
        return 1;
      }
      break;
    case FL_ENTER:
    case FL_MOVE:
      if (Fl_Window* top = TopWindow(this)) ShowCursor(*top, Cursor);
      Fl_Button::handle(event);
      return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
      redraw();
      break;
    default:
      break;
  }
  return Fl_Button::handle(event);
}

// --- TMemoWidget -----------------------------------------------------------------------------

namespace {

// The keys that leave the text of a read-only text box as it is: moving the caret, selecting,
// copying.
bool KeepsTextAsItIs() {
  switch (Fl::event_key()) {
    case FL_Left:
    case FL_Right:
    case FL_Up:
    case FL_Down:
    case FL_Home:
    case FL_End:
    case FL_Page_Up:
    case FL_Page_Down:
    case FL_Shift_L:
    case FL_Shift_R:
    case FL_Control_L:
    case FL_Control_R:
      return true;
    case FL_Insert:  // Ctrl+Insert copies
      return Fl::event_state(FL_CTRL) && !Fl::event_state(FL_SHIFT);
    case 'a':
    case 'c':
      return Fl::event_state(FL_CTRL) != 0;
    default:
      return false;
  }
}

}  // namespace

TMemoWidget::TMemoWidget(int x, int y, int w, int h) : Fl_Text_Editor(x, y, w, h) {
  buffer(Buffer.get());
  box(FL_DOWN_BOX);
  // The classic scroll bar: a light trough under grey raised buttons.
  const uint32_t trough = Rgb(cl3DLight);
  for (Fl_Scrollbar* bar : {mVScrollBar, mHScrollBar}) {
    bar->color(
        fl_rgb_color(static_cast<uchar>(trough & 0xFF), static_cast<uchar>((trough >> 8) & 0xFF),
                     static_cast<uchar>((trough >> 16) & 0xFF)),
        FL_BACKGROUND_COLOR);
  }
}

void TMemoWidget::SetText(const std::string& latin1) {
  Buffer->text(Latin1ToUtf8(latin1).c_str());
  insert_position(0);
}

std::string TMemoWidget::Text() const {
  char* utf8 = Buffer->text();
  std::string text = Utf8ToLatin1(utf8);
  std::free(utf8);
  return text;
}

int TMemoWidget::handle(int event) {
  switch (event) {
    case FL_PUSH:
      // Right and middle clicks neither move the caret nor paste; a right click asks for the
      // context menu at its release.
      if (Fl::event_button() == FL_RIGHT_MOUSE ||
          (FReadOnly && Fl::event_button() == FL_MIDDLE_MOUSE)) {
        return 1;
      }
      break;
    case FL_RELEASE:
      if (Fl::event_button() == FL_RIGHT_MOUSE) {
        if (TWinControl* control = Control) {
          const int screenX = Fl::event_x_root(), screenY = Fl::event_y_root();
          GuardedCall([&] { control->ContextPopup(screenX, screenY); });
        }
        return 1;
      }
      break;
    case FL_KEYBOARD:
      // Tab, Enter and Escape belong to the form.
      if (Fl::event_key() == FL_Tab || Fl::event_key() == FL_Escape) return 0;
      if (FReadOnly && !KeepsTextAsItIs()) {
        return Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter ? 0 : 1;
      }
      break;
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
      if (FReadOnly) return 0;
      break;
    case FL_ENTER:
    case FL_MOVE: {
      const int handled = Fl_Text_Editor::handle(event);
      if (Cursor != crDefault) {
        if (Fl_Window* top = TopWindow(this)) ShowCursor(*top, Cursor);
      }
      return handled;
    }
    default:
      break;
  }
  return Fl_Text_Editor::handle(event);
}
