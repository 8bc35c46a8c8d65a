#include "FltkWidgetSet.h"

#include "FltkX.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>
#include <cstdlib>
#include <string>

#include "FltkCanvas.h"
#include "FltkCursors.h"
#include "FltkFonts.h"
#include "FltkMessageBox.h"
#include "FltkPeers.h"
#include "FltkWakeUp.h"
#include "FltkWidgets.h"
#include "Latin1.h"
#include "Menus.h"

namespace {

const char* const QuitAfterFirstPaintVariable = "TAVRIX_QUIT_AFTER_FIRST_PAINT";

// How long ClipboardText waits for another program to hand over the clipboard.
constexpr std::chrono::milliseconds ClipboardWait{2000};

// Receives the clipboard's text when FLTK pastes it.
class TPasteReceiver : public Fl_Widget {
 public:
  TPasteReceiver() : Fl_Widget(0, 0, 0, 0) {}
  bool Received = false;
  std::string Text;

 protected:
  void draw() override {}
  int handle(int event) override {
    if (event != FL_PASTE) return 0;
    Text.assign(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
    Received = true;
    return 1;
  }
};

// FLTK keeps the receiver of a paste until the clipboard's owner answers, which may be after
// ClipboardText gave up waiting: the receiver lives as long as the program.
TPasteReceiver& PasteReceiver() {
  static TPasteReceiver* receiver = [] {
    Fl_Group::current(nullptr);
    return new TPasteReceiver();
  }();
  return *receiver;
}

}  // namespace

// A popup menu waiting for the event loop: its captions, and the items, which may be destroyed
// before one is chosen.
struct TPendingPopup {
  TFltkWidgetSet* Owner = nullptr;
  int32_t X = 0;
  int32_t Y = 0;
  std::vector<std::string> Captions;  // UTF-8, one per entry that is not a separator
  std::vector<bool> DividerAfter;
  std::vector<std::weak_ptr<TMenuItem* const>> Items;
};

Fl_Widget* FltkWidgetOf(const TWinControl& control) {
  return control.Peer() ? FltkWidget(*control.Peer()) : nullptr;
}

TFltkWidgetSet::TFltkWidgetSet() {
  OpenDisplay();
  InstallClassicLook();
  FOutlineFonts = InitFonts();
  const char* quitAfterFirstPaint = std::getenv(QuitAfterFirstPaintVariable);
  TFormWidget::SetQuitAfterFirstPaint(quitAfterFirstPaint &&
                                      std::string(quitAfterFirstPaint) == "1");
  SetWidgetSet(this);
  FScreenCanvas = std::make_unique<TFltkCanvas>(TFltkCanvas::Measuring());
  SetScreenCanvasPeer(FScreenCanvas.get());
  StartWakeUps();
}

TFltkWidgetSet::~TFltkWidgetSet() {
  StopWakeUps();
  for (const auto& popup : FPopups) Fl::remove_timeout(&ShowPendingPopup, popup.get());
  FPopups.clear();
  SetScreenCanvasPeer(nullptr);
  if (WidgetSet() == this) SetWidgetSet(nullptr);
  Fl::do_widget_deletion();
  FreeCursors();
}

std::unique_ptr<TFormPeer> TFltkWidgetSet::CreateFormPeer(TCustomForm& form) {
  return MakeFormPeer(form);
}

std::unique_ptr<TContainerPeer> TFltkWidgetSet::CreateContainerPeer(TWinControl& control,
                                                                    TWinControlPeer& parent) {
  return MakeContainerPeer(control, parent);
}

std::unique_ptr<TButtonPeer> TFltkWidgetSet::CreateButtonPeer(TButton& button,
                                                              TWinControlPeer& parent) {
  return MakeButtonPeer(button, parent);
}

std::unique_ptr<TMemoPeer> TFltkWidgetSet::CreateMemoPeer(TMemo& memo, TWinControlPeer& parent) {
  return MakeMemoPeer(memo, parent);
}

void TFltkWidgetSet::Run() {
  // A quit asked for before the loop started (a form closed while it was created) holds.
  while (!FQuitRequested) Fl::wait(1e20);
  FQuitRequested = false;
}

void TFltkWidgetSet::Quit() {
  FQuitRequested = true;
  // A quit from a timer (a form that closes itself after its first paint) would otherwise leave
  // the loop waiting for the next event.
  WakeEventLoop();
}

void TFltkWidgetSet::ProcessMessages() { Fl::check(); }

int TFltkWidgetSet::MessageBox(const std::string& text, const std::string& caption,
                               uint32_t flags) {
  return ShowMessageBox(text, caption, flags);
}

TWinControl* TFltkWidgetSet::FocusedControl() {
  for (Fl_Widget* widget = Fl::focus(); widget; widget = widget->parent()) {
    if (TWinControl* control = ControlOf(widget)) return control;
  }
  return nullptr;
}

void TFltkWidgetSet::PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) {
  auto popup = std::make_unique<TPendingPopup>();
  popup->Owner = this;
  popup->X = x;
  popup->Y = y;
  const TMenuItem& items = menu.Items();
  for (int i = 0; i < items.Count(); ++i) {
    TMenuItem* item = items.Items(i);
    if (item->Caption() == "-") {
      // FLTK draws a separator as a line under the entry before it.
      if (!popup->DividerAfter.empty()) popup->DividerAfter.back() = true;
      continue;
    }
    popup->Captions.push_back(Latin1ToUtf8(item->Caption()));
    popup->DividerAfter.push_back(false);
    popup->Items.push_back(item->Alive());
  }
  if (popup->Captions.empty()) return;
  Fl::add_timeout(0.0, &ShowPendingPopup, popup.get());
  FPopups.push_back(std::move(popup));
}

void TFltkWidgetSet::ShowPendingPopup(void* data) {
  auto* popup = static_cast<TPendingPopup*>(data);
  TFltkWidgetSet* self = popup->Owner;
  std::unique_ptr<TPendingPopup> held;
  for (auto it = self->FPopups.begin(); it != self->FPopups.end(); ++it) {
    if (it->get() != popup) continue;
    held = std::move(*it);
    self->FPopups.erase(it);
    break;
  }
  if (!held) return;

  TFont font;  // the forms' "MS Sans Serif"
  std::vector<Fl_Menu_Item> entries(held->Captions.size() + 1, Fl_Menu_Item{});
  for (std::size_t i = 0; i < held->Captions.size(); ++i) {
    entries[i].text = held->Captions[i].c_str();
    entries[i].flags = held->DividerAfter[i] ? FL_MENU_DIVIDER : 0;
    entries[i].labelfont_ = FontFace(font);
    entries[i].labelsize_ = static_cast<Fl_Fontsize>(FontPixelSize(font));
    entries[i].labelcolor_ = FL_FOREGROUND_COLOR;
  }
  // The menu's look: the raised classic box, the highlight colour for the chosen entry.
  Fl_Group::current(nullptr);
  Fl_Menu_Button style(0, 0, 0, 0);
  style.box(FL_UP_BOX);
  style.color(FL_BACKGROUND_COLOR);
  style.selection_color(FL_SELECTION_COLOR);
  style.textfont(FontFace(font));
  style.textsize(static_cast<Fl_Fontsize>(FontPixelSize(font)));
  // FLTK places a popup in the coordinates of the event in progress; with the event's window
  // offset taken out, the point given is the screen's.
  Fl::e_x = Fl::e_x_root;
  Fl::e_y = Fl::e_y_root;
  const Fl_Menu_Item* chosen = entries[0].popup(held->X, held->Y, nullptr, nullptr, &style);
  if (!chosen) return;
  const auto index = static_cast<std::size_t>(chosen - entries.data());
  if (index >= held->Items.size()) return;
  if (auto alive = held->Items[index].lock()) {
    TMenuItem* item = *alive;
    GuardedCall([item] { item->Click(); });
  }
}

void TFltkWidgetSet::SetClipboardText(const std::string& text) {
  const std::string utf8 = Latin1ToUtf8(text);
  Fl::copy(utf8.c_str(), static_cast<int>(utf8.size()), 1);
}

std::string TFltkWidgetSet::ClipboardText() {
  // FLTK asks the clipboard's owner through a window of ours; without an owner there is no text.
  const Atom clipboard = XInternAtom(fl_display, "CLIPBOARD", False);
  if (XGetSelectionOwner(fl_display, clipboard) == None || !Fl::first_window()) return {};
  TPasteReceiver& receiver = PasteReceiver();
  receiver.Received = false;
  receiver.Text.clear();
  Fl::paste(receiver, 1);
  const auto deadline = std::chrono::steady_clock::now() + ClipboardWait;
  while (!receiver.Received && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
  return receiver.Received ? Utf8ToLatin1(receiver.Text) : std::string();
}

void TFltkWidgetSet::SetApplicationIcon(const TBitmap& icon, uint32_t transparentRgb) {
  if (icon.Empty()) return;
  std::vector<uchar> pixels;
  pixels.reserve(static_cast<std::size_t>(icon.Width() * icon.Height()) * 4);
  for (int32_t y = 0; y < icon.Height(); ++y) {
    for (int32_t x = 0; x < icon.Width(); ++x) {
      const uint32_t rgb = icon.Pixel(x, y);
      pixels.push_back(static_cast<uchar>(rgb & 0xFF));
      pixels.push_back(static_cast<uchar>((rgb >> 8) & 0xFF));
      pixels.push_back(static_cast<uchar>((rgb >> 16) & 0xFF));
      pixels.push_back(rgb == transparentRgb ? 0 : 255);
    }
  }
  const Fl_RGB_Image image(pixels.data(), icon.Width(), icon.Height(), 4);
  // Both copy the image: for the windows to come, and for those already there.
  Fl_Window::default_icon(&image);
  for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
    window->icon(&image);
  }
}
