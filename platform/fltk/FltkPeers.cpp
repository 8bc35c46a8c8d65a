#include "FltkPeers.h"

#include "FltkX.h"

#include <FL/Fl.H>

#include "FltkFonts.h"
#include "FltkWidgets.h"
#include "Latin1.h"

namespace {

Fl_Color ToFlColor(uint32_t rgb) {
  return fl_rgb_color(static_cast<uchar>(rgb & 0xFF), static_cast<uchar>((rgb >> 8) & 0xFF),
                      static_cast<uchar>((rgb >> 16) & 0xFF));
}

// What every peer of this backend has: a widget, through which the factories find the group
// that a new peer's widget goes into.
class TFltkWidgetHolder {
 public:
  virtual Fl_Widget* Widget() const = 0;

 protected:
  ~TFltkWidgetHolder() = default;
};

// The calls that every kind makes the same way on its widget; the peer owns the widget.
template <class TInterface, class TWidget>
class TFltkPeer : public TInterface, public TFltkWidgetHolder {
 public:
  TFltkPeer(TWidget* widget, TWinControl& control) : FWidget(widget) { widget->Control = &control; }
  ~TFltkPeer() override {
    FWidget->Unlink();
    if (FWidget->visible()) FWidget->hide();
    if (Fl_Group* parent = FWidget->parent()) {
      parent->remove(FWidget);
      parent->redraw();
    }
    Fl::delete_widget(FWidget);
  }
  TFltkPeer(const TFltkPeer&) = delete;
  TFltkPeer& operator=(const TFltkPeer&) = delete;

  Fl_Widget* Widget() const override { return FWidget; }

  void SetVisible(bool visible) override {
    if (visible) {
      FWidget->show();
    } else {
      FWidget->hide();
    }
  }
  void SetEnabled(bool enabled) override {
    if (enabled) {
      FWidget->activate();
    } else {
      FWidget->deactivate();
    }
  }
  void SetFocus() override { FWidget->take_focus(); }
  bool Focused() const override { return Fl::focus() == FWidget; }
  void Invalidate() override { FWidget->redraw(); }

 protected:
  // Children are placed relative to the client area of their parent's widget, which FLTK
  // places in window coordinates.
  void PlaceChild(const TRect& b) {
    Fl_Group* parent = FWidget->parent();
    const TPoint origin = parent ? ClientOrigin(*parent) : TPoint{};
    FWidget->resize(origin.X + b.Left, origin.Y + b.Top, b.Width(), b.Height());
    if (parent) parent->redraw();
  }

  TWidget* FWidget;
};

class TFltkFormPeer : public TFltkPeer<TFormPeer, TFormWidget> {
 public:
  TFltkFormPeer(TFormWidget* widget, TCustomForm& form) : TFltkPeer(widget, form) {}

  // The client area cannot be resized by the user.
  void SetBounds(const TRect& b) override {
    FWidget->resize(b.Left, b.Top, b.Width(), b.Height());
    FWidget->size_range(b.Width(), b.Height(), b.Width(), b.Height());
  }
  // The form draws no text of its own; its controls have their own fonts.
  void SetFont(const TFont& /*font*/) override {}
  void SetColor(uint32_t rgb) override {
    FWidget->Background = rgb;
    FWidget->redraw();
  }
  void Invalidate() override { FWidget->Repaint(); }
  // The pointer follows the control under it, read at each move.
  void SetCursor(TCursor /*cursor*/) override {}
  void SetCaption(const std::string& caption) override {
    FWidget->copy_label(Latin1ToUtf8(caption).c_str());
  }
  // Showing a shown window raises and activates it.
  void BringToFront() override {
    if (FWidget->shown()) FWidget->show();
  }
};

class TFltkContainerPeer : public TFltkPeer<TContainerPeer, TContainerGroup> {
 public:
  TFltkContainerPeer(TContainerGroup* widget, TWinControl& control) : TFltkPeer(widget, control) {}

  void SetBounds(const TRect& b) override { PlaceChild(b); }
  void SetFont(const TFont& /*font*/) override {}
  void SetColor(uint32_t rgb) override {
    FWidget->Background = rgb;
    FWidget->redraw();
  }
  void Invalidate() override { FWidget->Repaint(); }
  void SetCursor(TCursor /*cursor*/) override {}
  // Last among its siblings: drawn over them and first to take the mouse.
  void BringToFront() override {
    if (Fl_Group* parent = FWidget->parent()) {
      parent->add(FWidget);
      parent->redraw();
    }
  }
  // A container takes no focus of its own.
  void SetFocus() override {}
};

class TFltkButtonPeer : public TFltkPeer<TButtonPeer, TButtonWidget> {
 public:
  TFltkButtonPeer(TButtonWidget* widget, TButton& button) : TFltkPeer(widget, button) {}

  void SetBounds(const TRect& b) override { PlaceChild(b); }
  void SetFont(const TFont& font) override { FWidget->SetFont(font); }
  // The button face keeps the classic grey.
  void SetColor(uint32_t /*rgb*/) override {}
  void SetCursor(TCursor cursor) override { FWidget->Cursor = cursor; }
  void SetCaption(const std::string& caption) override { FWidget->SetCaption(caption); }
};

class TFltkMemoPeer : public TFltkPeer<TMemoPeer, TMemoWidget> {
 public:
  TFltkMemoPeer(TMemoWidget* widget, TMemo& memo) : TFltkPeer(widget, memo) {}

  void SetBounds(const TRect& b) override { PlaceChild(b); }
  void SetFont(const TFont& font) override {
    FWidget->textfont(FontFace(font));
    FWidget->textsize(FontPixelSize(font));
    FWidget->textcolor(ToFlColor(ColorToRGB(font.Color())));
    FWidget->redraw();
  }
  void SetColor(uint32_t rgb) override {
    FWidget->color(ToFlColor(rgb));
    FWidget->redraw();
  }
  // crDefault keeps the text box's own I-beam.
  void SetCursor(TCursor cursor) override { FWidget->Cursor = cursor; }
  void SetLines(const std::string& text) override { FWidget->SetText(text); }
  // FLTK shows a text box's scroll bars while the text does not fit; without either bar none is
  // shown at all.
  void SetMemoOptions(bool readOnly, bool wordWrap, bool vertical, bool horizontal) override {
    FWidget->SetReadOnly(readOnly);
    FWidget->wrap_mode(wordWrap ? Fl_Text_Display::WRAP_AT_BOUNDS : Fl_Text_Display::WRAP_NONE, 0);
    FWidget->scrollbar_width(vertical || horizontal ? Fl::scrollbar_size() : 0);
    FWidget->resize(FWidget->x(), FWidget->y(), FWidget->w(), FWidget->h());
    FWidget->redraw();
  }
};

// The group that the widget of a new child of parent goes into.
Fl_Group& ParentGroup(TWinControlPeer& parent) {
  Fl_Widget* widget = FltkWidget(parent);
  Fl_Group* group = widget ? widget->as_group() : nullptr;
  if (!group) throw EInvalidOperation("Controls can be placed only on forms and containers");
  return *group;
}

// A new widget goes into its parent's group hidden, until its control shows it.
template <class TWidget>
TWidget* NewChild(TWinControlPeer& parent) {
  Fl_Group& group = ParentGroup(parent);
  Fl_Group::current(nullptr);
  auto* widget = new TWidget(0, 0, 1, 1);
  widget->hide();
  group.add(widget);
  return widget;
}

}  // namespace

Fl_Widget* FltkWidget(const TWinControlPeer& peer) {
  const auto* holder = dynamic_cast<const TFltkWidgetHolder*>(&peer);
  return holder ? holder->Widget() : nullptr;
}

std::unique_ptr<TFormPeer> MakeFormPeer(TCustomForm& form) {
  Fl_Group::current(nullptr);
  return std::make_unique<TFltkFormPeer>(new TFormWidget(), form);
}

std::unique_ptr<TContainerPeer> MakeContainerPeer(TWinControl& control, TWinControlPeer& parent) {
  return std::make_unique<TFltkContainerPeer>(NewChild<TContainerGroup>(parent), control);
}

std::unique_ptr<TButtonPeer> MakeButtonPeer(TButton& button, TWinControlPeer& parent) {
  return std::make_unique<TFltkButtonPeer>(NewChild<TButtonWidget>(parent), button);
}

std::unique_ptr<TMemoPeer> MakeMemoPeer(TMemo& memo, TWinControlPeer& parent) {
  return std::make_unique<TFltkMemoPeer>(NewChild<TMemoWidget>(parent), memo);
}
