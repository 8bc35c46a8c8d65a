#include "Win32Peers.h"

#include <string>
#include <vector>

#include "WinApi.h"

namespace {

const char* const FormClassName = "TavrixForm";
const char* const ContainerClassName = "TavrixContainer";
// Our own classes on top of the system's BUTTON and EDIT, with their looks and behaviour; their
// procedure sees each message first and hands it on to the system's.
const char* const ButtonClassName = "TavrixButton";
const char* const MemoClassName = "TavrixMemo";

WNDPROC GDefaultProc = DefWindowProcA;
WNDPROC GButtonProc = nullptr;
WNDPROC GEditProc = nullptr;

// The atoms of our classes: only a window of one of them carries a peer in its user data.
ATOM GClassAtoms[4] = {};

// The ids of the buttons' notifications; any will do, they are told apart by their windows.
int GNextChildId = 1;

int NextChildId() {
  const int id = GNextChildId;
  GNextChildId = GNextChildId % 0x7FFF + 1;
  return id;
}

// --- Mouse and keys ------------------------------------------------------------------------------

TPoint PointOf(LPARAM lp) {
  return {static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
}

// The shift-state bit of each key and mouse button that a mouse message's flags report.
const struct {
  WPARAM Flag;
  TShiftState Bit;
} MouseFlagBits[] = {{MK_SHIFT, ssShift},
                     {MK_CONTROL, ssCtrl},
                     {MK_LBUTTON, ssLeft},
                     {MK_RBUTTON, ssRight},
                     {MK_MBUTTON, ssMiddle}};

TShiftState ShiftOf(WPARAM flags) {
  TShiftState shift = 0;
  for (const auto& entry : MouseFlagBits) {
    if (flags & entry.Flag) shift |= entry.Bit;
  }
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  return shift;
}

bool KeyDown(int key) { return GetKeyState(key) < 0; }

// --- The window of a peer ------------------------------------------------------------------------

class TWin32Window {
 public:
  virtual ~TWin32Window() = default;
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  HWND Handle() const { return FHandle; }
  TWinControl* Control() const { return FControl; }

  // The peer's window that hwnd is, or nullptr: a window of another class, or one whose peer
  // went, or another program's (messages may name any window, and a class name, and so its atom,
  // is the same in every program that registers it, while the user data is that program's own).
  static TWin32Window* Of(HWND hwnd) {
    if (!hwnd) return nullptr;
    DWORD process = 0;
    if (!GetWindowThreadProcessId(hwnd, &process) || process != GetCurrentProcessId()) {
      return nullptr;
    }
    const auto atom = static_cast<ATOM>(GetClassLongPtrA(hwnd, GCW_ATOM));
    if (atom == 0) return nullptr;
    for (ATOM ours : GClassAtoms) {
      if (ours == atom) {
        return reinterpret_cast<TWin32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      }
    }
    return nullptr;
  }

  // Called by the window procedure while the window is being made.
  void Attach(HWND hwnd) {
    FHandle = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // Handles a message of the window; what is not handled goes to the class's own procedure.
  virtual LRESULT Message(UINT msg, WPARAM wp, LPARAM lp) { return CallDefault(msg, wp, lp); }
  // The text and background colours that a child EDIT is drawn with (WM_CTLCOLOR...): the brush
  // of the background, or null for the system's.
  virtual HBRUSH ChildColors(HDC /*dc*/) { return nullptr; }
  // The system's colours changed: the peer resolves the colours of its control again.
  virtual void SystemColorsChanged() {}

 protected:
  TWin32Window(TWinControl& control, TWin32Context& context, WNDPROC defaultProc)
      : FControl(&control), FContext(context), FDefaultProc(defaultProc) {}

  // Makes the window (hidden); raises EInvalidOperation when the system makes none.
  void CreateHandle(DWORD exStyle, const char* className, DWORD style, HWND parent, int id) {
    HWND made =
        CreateWindowExA(exStyle, className, "", style, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FContext.Instance, this);
    if (!made) {
      throw EInvalidOperation(Format("Cannot create a window of class %s (error %d)",
                                     {className, static_cast<int32_t>(GetLastError())}));
    }
  }

  // Unlinks the window from the peer, then destroys it.
  void DestroyHandle() {
    HWND hwnd = FHandle;
    if (!hwnd) return;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    FHandle = nullptr;
    FControl = nullptr;
    DestroyWindow(hwnd);
  }

  LRESULT CallDefault(UINT msg, WPARAM wp, LPARAM lp) {
    return CallWindowProcA(FDefaultProc, FHandle, msg, wp, lp);
  }

  // Places a child window in its parent's client area.
  void PlaceChild(const TRect& b) {
    SetWindowPos(FHandle, nullptr, b.Left, b.Top, std::max(b.Width(), 0), std::max(b.Height(), 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND FHandle = nullptr;
  TWinControl* FControl;
  TWin32Context& FContext;
  WNDPROC FDefaultProc;
};

// The window procedure of each of our classes: the peer's, else the system's (before the peer
// attaches itself and after it went). No exception leaves it.
template <WNDPROC* DefaultProc>
LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    if (msg == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
      if (auto* window = static_cast<TWin32Window*>(create->lpCreateParams)) window->Attach(hwnd);
    }
    if (TWin32Window* window = TWin32Window::Of(hwnd)) return window->Message(msg, wp, lp);
  } catch (...) {
    // A failure of the backend itself (memory): the message goes on as if we had none.
  }
  return CallWindowProcA(*DefaultProc, hwnd, msg, wp, lp);
}

// The calls that every kind makes the same way on its window.
template <class TInterface, class TWindow>
class TWin32Peer : public TInterface, public TWindow {
 public:
  using TWindow::TWindow;
  ~TWin32Peer() override { this->DestroyHandle(); }

  void SetVisible(bool visible) override {
    ShowWindow(this->FHandle, visible ? SW_SHOWNA : SW_HIDE);
  }
  void SetEnabled(bool enabled) override { EnableWindow(this->FHandle, enabled ? TRUE : FALSE); }
  void SetFocus() override { ::SetFocus(this->FHandle); }
  bool Focused() const override { return GetFocus() == this->FHandle; }
  void Invalidate() override { InvalidateRect(this->FHandle, nullptr, FALSE); }
};

// --- Forms and containers ------------------------------------------------------------------------

// A window that paints the windowless children of its control and hands them the mouse: the
// background in the last colour set, then PaintWindow, all in a bitmap that is then copied to
// the screen in one piece; the windowed children are clipped out and paint themselves.
class TWin32ContainerWindow : public TWin32Window {
 public:
  TWin32ContainerWindow(TWinControl& control, TWin32Context& context)
      : TWin32Window(control, context, GDefaultProc) {}

  uint32_t Background = 0xC0C0C0;

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;  // the paint covers everything
      case WM_PAINT:
        Paint();
        return 0;
      case WM_LBUTTONDOWN:
        Press(mbLeft, false, wp, lp);
        return 0;
      case WM_RBUTTONDOWN:
        Press(mbRight, false, wp, lp);
        return 0;
      case WM_MBUTTONDOWN:
        Press(mbMiddle, false, wp, lp);
        return 0;
      // The system's double-click rule: the second press within its time and distance, on the
      // same window, of a press that was not itself a second one (our classes ask for these).
      case WM_LBUTTONDBLCLK:
        Press(mbLeft, true, wp, lp);
        return 0;
      case WM_RBUTTONDBLCLK:
        Press(mbRight, true, wp, lp);
        return 0;
      case WM_MBUTTONDBLCLK:
        Press(mbMiddle, true, wp, lp);
        return 0;
      case WM_LBUTTONUP:
        Release(mbLeft, wp, lp);
        return 0;
      case WM_RBUTTONUP:
        // Handled here, not by the system, which would ask for a context menu a second time.
        Release(mbRight, wp, lp);
        return 0;
      case WM_MBUTTONUP:
        Release(mbMiddle, wp, lp);
        return 0;
      case WM_MOUSEMOVE:
        Hover(wp, lp);
        return 0;
      case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lp) != FHandle) FCaptured = nullptr;
        return 0;
      case WM_SETCURSOR:
        return SetPointer(wp, lp);
      case WM_CONTEXTMENU:
        return 0;  // a child asks for its own; nothing goes further up
      case WM_COMMAND:
        if (lp != 0 && HIWORD(wp) == BN_CLICKED) {
          ButtonClicked(reinterpret_cast<HWND>(lp));
          return 0;
        }
        break;
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:
        if (TWin32Window* child = Of(reinterpret_cast<HWND>(lp))) {
          if (HBRUSH brush = child->ChildColors(reinterpret_cast<HDC>(wp))) {
            return reinterpret_cast<LRESULT>(brush);
          }
        }
        break;
      default:
        break;
    }
    return CallDefault(msg, wp, lp);
  }

  void SystemColorsChanged() override {
    if (FControl) Background = ColorToRGB(FControl->Color());
  }

 protected:
  // A captured child that its parent no longer holds is forgotten.
  TControl* Captured() const {
    if (!FCaptured || !FControl || FCaptured == FControl) return FCaptured;
    for (int index = 0; index < FControl->ControlCount(); ++index) {
      if (FControl->Controls(index) == FCaptured) return FCaptured;
    }
    return nullptr;
  }

 private:
  void Paint() {
    HWND hwnd = FHandle;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    const int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    if (memory && bitmap) {
      HGDIOBJ previous = SelectObject(memory, bitmap);
      FillSolid(memory, client, Background);
      if (TWinControl* control = FControl) {
        TWin32Canvas canvas(memory, FContext.Fonts, true);
        GuardedCall([&] { control->PaintWindow(canvas); });
      }
      // Only locals from here: the paint may have freed the peer.
      BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top, memory, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      SelectObject(memory, previous);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    EndPaint(hwnd, &ps);
  }

  TControl* TargetAt(TPoint p) const {
    TControl* child = FControl->ControlAtPos(p.X, p.Y);
    return child ? child : FControl;
  }

  TPoint ClientPoint(const TControl* target, TPoint p) const {
    if (target == FControl) return p;
    return {p.X - target->Left(), p.Y - target->Top()};
  }

  void Press(TMouseButton button, bool doubleClick, WPARAM wp, LPARAM lp) {
    if (!FControl) return;
    const TPoint p = PointOf(lp);
    TControl* target = TargetAt(p);
    FCaptured = target;
    // The release comes here wherever the pointer is then.
    SetCapture(FHandle);
    const TPoint at = ClientPoint(target, p);
    const TShiftState shift = ShiftOf(wp);
    GuardedCall([&] { target->MousePressed(button, shift, at.X, at.Y, doubleClick); });
  }

  void Release(TMouseButton button, WPARAM wp, LPARAM lp) {
    if (!FControl) return;
    HWND hwnd = FHandle;
    const TPoint p = PointOf(lp);
    TControl* target = Captured();
    FCaptured = nullptr;
    if (!target) target = TargetAt(p);
    const bool onSelf = target == FControl;
    if (GetCapture() == hwnd && !(wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
    const TPoint at = ClientPoint(target, p);
    const TShiftState shift = ShiftOf(wp);
    GuardedCall([&] { target->MouseReleased(button, shift, at.X, at.Y); });
    // The handler may have destroyed the target, this peer or the whole form.
    if (button != mbRight || Of(hwnd) != this || !FControl) return;
    POINT screen{p.X, p.Y};
    ClientToScreen(hwnd, &screen);
    RECT client{};
    GetClientRect(hwnd, &client);
    TControl* over = FControl->ControlAtPos(p.X, p.Y);
    const bool inside = p.X >= 0 && p.Y >= 0 && p.X < client.right && p.Y < client.bottom;
    if (!over && onSelf && inside) over = FControl;
    if (over) GuardedCall([&] { over->ContextPopup(screen.x, screen.y); });
  }

  void Hover(WPARAM wp, LPARAM lp) {
    if (!FControl) return;
    const TPoint p = PointOf(lp);
    TControl* target = Captured();
    if (!target) target = TargetAt(p);
    const TPoint at = ClientPoint(target, p);
    const TShiftState shift = ShiftOf(wp);
    GuardedCall([&] { target->MouseMove(shift, at.X, at.Y); });
  }

  // WM_SETCURSOR: over the client area the Cursor of the windowless child under the pointer,
  // else of the control. A windowed child keeps its own (false lets it set it).
  LRESULT SetPointer(WPARAM wp, LPARAM lp) {
    if (reinterpret_cast<HWND>(wp) != FHandle) return FALSE;
    if (LOWORD(lp) != HTCLIENT || !FControl) return CallDefault(WM_SETCURSOR, wp, lp);
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(FHandle, &pointer);
    const TControl* over = FControl->ControlAtPos(pointer.x, pointer.y);
    ::SetCursor(FContext.Cursors.Handle(over ? over->Cursor() : FControl->Cursor()));
    return TRUE;
  }

  // A button of ours was pressed (by the mouse, Space, or Enter through HandleFormKey).
  static void ButtonClicked(HWND button) {
    TWin32Window* window = Of(button);
    if (TWinControl* control = window ? window->Control() : nullptr) {
      GuardedCall([control] { control->Click(); });
    }
  }

  TControl* FCaptured = nullptr;
};

// The window styles of each border style: the user never resizes a form, so none has a sizing
// frame or a maximise box.
const struct {
  DWORD Style;
  DWORD ExStyle;
} BorderStyles[] = {
    {WS_POPUP, 0},                                                   // bsNone
    {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0},   // bsSingle
    {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0},   // bsSizeable
    {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME},  // bsDialog
    {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW},     // bsToolWindow
    {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW},     // bsSizeToolWin
};

// A form's window: closes its form at the close box, and keeps the focus on its controls: the one
// that had it when the window was left gets it back, or else the first in tab order.
class TWin32FormWindow : public TWin32ContainerWindow {
 public:
  TWin32FormWindow(TCustomForm& form, TWin32Context& context)
      : TWin32ContainerWindow(form, context) {
    const auto border = static_cast<std::size_t>(form.BorderStyle());
    const auto& styles = BorderStyles[border < std::size(BorderStyles) ? border : 0];
    FStyle = styles.Style | WS_CLIPCHILDREN;
    FExStyle = styles.ExStyle;
    CreateHandle(FExStyle, FormClassName, FStyle, nullptr, 0);
    if (context.Icon) {
      SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.Icon));
      SendMessageA(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(context.Icon));
    }
  }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_CLOSE:
        if (auto* form = dynamic_cast<TCustomForm*>(FControl); form && !form->Closing()) {
          GuardedCall([form] { form->Close(); });
        }
        return 0;
      case WM_ACTIVATE:
        Activated(LOWORD(wp) != WA_INACTIVE);
        return 0;
      default:
        break;
    }
    return TWin32ContainerWindow::Message(msg, wp, lp);
  }

 protected:
  DWORD FStyle = 0;
  DWORD FExStyle = 0;

 private:
  void Activated(bool active) {
    HWND hwnd = FHandle;
    if (!active) {
      HWND focus = GetFocus();
      if (focus && IsChild(hwnd, focus)) FLastFocus = focus;
      return;
    }
    if (IsIconic(hwnd)) return;
    if (FLastFocus && IsWindow(FLastFocus) && IsChild(hwnd, FLastFocus) &&
        IsWindowVisible(FLastFocus) && IsWindowEnabled(FLastFocus)) {
      ::SetFocus(FLastFocus);
      return;
    }
    if (TWinControl* control = FControl) {
      GuardedCall([control] {
        if (TWinControl* first = control->FindFirstFocusable()) first->SetFocus();
      });
    }
    if (Of(hwnd) == this && !GetFocus()) ::SetFocus(hwnd);
  }

  HWND FLastFocus = nullptr;
};

class TWin32FormPeer : public TWin32Peer<TFormPeer, TWin32FormWindow> {
 public:
  using TWin32Peer::TWin32Peer;

  // Left and Top place the frame, Width and Height are the client area.
  void SetBounds(const TRect& b) override {
    RECT frame{0, 0, std::max(b.Width(), 0), std::max(b.Height(), 0)};
    AdjustWindowRectEx(&frame, FStyle, FALSE, FExStyle);
    SetWindowPos(FHandle, nullptr, b.Left, b.Top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A form shows no text of its own; its controls take their own fonts.
  void SetFont(const TFont& /*font*/) override {}
  void SetColor(uint32_t rgb) override {
    Background = rgb;
    InvalidateRect(FHandle, nullptr, FALSE);
  }
  // The pointer follows the control under it, asked for at each move.
  void SetCursor(TCursor /*cursor*/) override {}
  void SetVisible(bool visible) override { ShowWindow(FHandle, visible ? SW_SHOW : SW_HIDE); }
  void SetCaption(const std::string& caption) override { SetWindowTextA(FHandle, caption.c_str()); }
  void BringToFront() override {
    if (!IsWindowVisible(FHandle)) return;
    SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(FHandle);
  }
};

class TWin32ContainerPeer : public TWin32Peer<TContainerPeer, TWin32ContainerWindow> {
 public:
  TWin32ContainerPeer(TWinControl& control, TWin32Context& context, HWND parent)
      : TWin32Peer(control, context) {
    CreateHandle(WS_EX_CONTROLPARENT, ContainerClassName,
                 WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, parent, NextChildId());
  }

  void SetBounds(const TRect& b) override { PlaceChild(b); }
  void SetFont(const TFont& /*font*/) override {}
  void SetColor(uint32_t rgb) override {
    Background = rgb;
    InvalidateRect(FHandle, nullptr, FALSE);
  }
  void SetCursor(TCursor /*cursor*/) override {}
  // Above its siblings: drawn over them and first to take the mouse.
  void BringToFront() override {
    SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // A container takes no focus of its own.
  void SetFocus() override {}
};

// --- Buttons and memos ---------------------------------------------------------------------------

// A font that a control of the system draws its text with: the peer owns it, and lets the old
// one go only after the control has the new one.
class TControlFont {
 public:
  TControlFont() = default;
  ~TControlFont() { Reset(nullptr); }
  TControlFont(const TControlFont&) = delete;
  TControlFont& operator=(const TControlFont&) = delete;

  HFONT Handle() const { return FHandle; }
  void Set(HWND control, const TFont& font) {
    const LOGFONTA lf = LogFontOf(font, TFontQuality::System);
    HFONT made = CreateFontIndirectA(&lf);
    if (!made) return;
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    Reset(made);
  }
  void Reset(HFONT font) {
    if (FHandle) DeleteObject(FHandle);
    FHandle = font;
  }

 private:
  HFONT FHandle = nullptr;
};

// What the system's controls of ours share: the pointer shape over them, and the context menu,
// the control's own or (when it has none) the system's.
class TWin32SystemControlWindow : public TWin32Window {
 public:
  using TWin32Window::TWin32Window;

  TCursor Cursor = crDefault;

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wp) == FHandle && LOWORD(lp) == HTCLIENT &&
            Cursor != crDefault) {
          ::SetCursor(FContext.Cursors.Handle(Cursor));
          return TRUE;
        }
        break;
      case WM_CONTEXTMENU: {
        // After a right-button release over the control, or the menu key.
        HWND hwnd = FHandle;
        TWinControl* control = FControl;
        POINT at{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
        if (lp == -1) {
          at = POINT{0, 0};
          ClientToScreen(hwnd, &at);
        }
        bool shown = false;
        if (control) GuardedCall([&] { shown = control->ContextPopup(at.x, at.y); });
        if (shown || Of(hwnd) != this) return 0;
        return SystemContextMenu(wp, lp);
      }
      default:
        break;
    }
    return CallDefault(msg, wp, lp);
  }

 protected:
  // The system's own context menu, where the control has one.
  virtual LRESULT SystemContextMenu(WPARAM /*wp*/, LPARAM /*lp*/) { return 0; }
};

class TWin32ButtonWindow : public TWin32SystemControlWindow {
 public:
  TWin32ButtonWindow(TButton& button, TWin32Context& context, HWND parent)
      : TWin32SystemControlWindow(button, context, GButtonProc) {
    CreateHandle(0, ButtonClassName, WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON,
                 parent, NextChildId());
  }
};

class TWin32ButtonPeer : public TWin32Peer<TButtonPeer, TWin32ButtonWindow> {
 public:
  using TWin32Peer::TWin32Peer;

  void SetBounds(const TRect& b) override { PlaceChild(b); }
  void SetFont(const TFont& font) override { FFont.Set(FHandle, font); }
  // The button face keeps the system's colour.
  void SetColor(uint32_t /*rgb*/) override {}
  void SetCursor(TCursor cursor) override { Cursor = cursor; }
  void SetCaption(const std::string& caption) override { SetWindowTextA(FHandle, caption.c_str()); }

 private:
  TControlFont FFont;
};

// The memo's text box: the system's multi-line EDIT in the memo's colours. The system decides
// about word wrap and scroll bars when it makes the box, so a change of them makes it anew.
class TWin32MemoWindow : public TWin32SystemControlWindow {
 public:
  TWin32MemoWindow(TMemo& memo, TWin32Context& context, HWND parent)
      : TWin32SystemControlWindow(memo, context, GEditProc), FParent(parent) {
    CreateBox();
  }
  ~TWin32MemoWindow() override {
    if (FBrush) DeleteObject(FBrush);
  }

  HBRUSH ChildColors(HDC dc) override {
    SetTextColor(dc, FTextColor);
    SetBkColor(dc, FBackground);
    return FBrush;
  }

  void SystemColorsChanged() override {
    if (!FControl) return;
    SetBackground(ColorToRGB(FControl->Color()));
    FTextColor = ColorToRGB(FControl->Font().Color());
  }

 protected:
  void SetBackground(uint32_t rgb) {
    HBRUSH brush = CreateSolidBrush(rgb);
    if (!brush) return;
    if (FBrush) DeleteObject(FBrush);
    FBrush = brush;
    FBackground = rgb;
    InvalidateRect(FHandle, nullptr, TRUE);
  }

  // The text with the system's line breaks.
  void SetText(const std::string& text) {
    FText.clear();
    FText.reserve(text.size() + text.size() / 32);
    for (char c : text) {
      if (c == '\n') FText += '\r';
      FText += c;
    }
    SetWindowTextA(FHandle, FText.c_str());
  }

  // Makes the box anew when wrap or scroll bars change; everything the box was given goes to
  // the new one, which takes the old one's place among its siblings.
  void SetOptions(bool readOnly, bool wordWrap, bool vertical, bool horizontal) {
    SendMessageA(FHandle, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
    if (wordWrap == FWordWrap && vertical == FVertical && horizontal == FHorizontal) return;
    FWordWrap = wordWrap;
    FVertical = vertical;
    FHorizontal = horizontal;
    HWND old = FHandle;
    RECT bounds{};
    GetWindowRect(old, &bounds);
    MapWindowPoints(nullptr, FParent, reinterpret_cast<POINT*>(&bounds), 2);
    const bool visible = IsWindowVisible(old) != FALSE;
    const bool enabled = IsWindowEnabled(old) != FALSE;
    const bool focused = GetFocus() == old;
    const int id = GetDlgCtrlID(old);
    SetWindowLongPtrA(old, GWLP_USERDATA, 0);
    FHandle = nullptr;
    try {
      CreateBox(id);
    } catch (...) {
      // The old box stays as it was.
      Attach(old);
      throw;
    }
    SetWindowPos(FHandle, old, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOACTIVATE);
    if (FFont.Handle()) {
      SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), FALSE);
    }
    SendMessageA(FHandle, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
    SetWindowTextA(FHandle, FText.c_str());
    EnableWindow(FHandle, enabled ? TRUE : FALSE);
    if (visible) ShowWindow(FHandle, SW_SHOWNA);
    DestroyWindow(old);
    if (focused) ::SetFocus(FHandle);
  }

  TControlFont FFont;
  uint32_t FTextColor = 0;

 private:
  void CreateBox(int id = NextChildId()) {
    DWORD style = WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | ES_MULTILINE | ES_AUTOVSCROLL;
    if (!FWordWrap) style |= ES_AUTOHSCROLL;
    if (FVertical) style |= WS_VSCROLL;
    if (FHorizontal) style |= WS_HSCROLL;
    CreateHandle(WS_EX_CLIENTEDGE, MemoClassName, style, FParent, id);
  }

  LRESULT SystemContextMenu(WPARAM wp, LPARAM lp) override {
    return CallDefault(WM_CONTEXTMENU, wp, lp);
  }

  HWND FParent;
  HBRUSH FBrush = nullptr;
  uint32_t FBackground = 0xFFFFFF;
  std::string FText;  // as the box holds it, for a box made anew
  bool FWordWrap = true;
  bool FVertical = false;
  bool FHorizontal = false;
};

class TWin32MemoPeer : public TWin32Peer<TMemoPeer, TWin32MemoWindow> {
 public:
  using TWin32Peer::TWin32Peer;

  void SetBounds(const TRect& b) override { PlaceChild(b); }
  void SetFont(const TFont& font) override {
    FFont.Set(FHandle, font);
    FTextColor = ColorToRGB(font.Color());
    InvalidateRect(FHandle, nullptr, TRUE);
  }
  void SetColor(uint32_t rgb) override { SetBackground(rgb); }
  // crDefault keeps the text box's own I-beam.
  void SetCursor(TCursor cursor) override { Cursor = cursor; }
  void SetLines(const std::string& text) override { SetText(text); }
  void SetMemoOptions(bool readOnly, bool wordWrap, bool vertical, bool horizontal) override {
    SetOptions(readOnly, wordWrap, vertical, horizontal);
  }
};

// The window of a new child's parent: a form's or a container's.
HWND ParentWindow(TWinControlPeer& parent) {
  auto* window = dynamic_cast<TWin32ContainerWindow*>(&parent);
  if (!window || !window->Handle()) {
    throw EInvalidOperation("Controls can be placed only on forms and containers");
  }
  return window->Handle();
}

// --- Keys ----------------------------------------------------------------------------------------

void MoveFocus(TWinControl& form, bool backwards) {
  GuardedCall([&] {
    if (TWinControl* next = form.FindNextTabStop(ControlOfWindow(GetFocus()), backwards)) {
      next->SetFocus();
    }
  });
}

// --- Walking the windows of the thread -----------------------------------------------------------

BOOL CALLBACK CollectForm(HWND hwnd, LPARAM data) {
  if (dynamic_cast<TWin32FormWindow*>(TWin32Window::Of(hwnd))) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
  }
  return TRUE;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
  return TRUE;
}

// Visits the windows of the forms of this thread; collected first, so that a visit may change
// the windows.
template <class TVisit>
void ForEachForm(TVisit visit) {
  std::vector<HWND> forms;
  EnumThreadWindows(GetCurrentThreadId(), &CollectForm, reinterpret_cast<LPARAM>(&forms));
  for (HWND form : forms) visit(form);
}

}  // namespace

void RegisterPeerClasses(HINSTANCE instance) {
  const auto registered = [](const WNDCLASSEXA& wc) {
    const ATOM atom = RegisterClassExA(&wc);
    if (!atom) {
      throw EInvalidOperation(Format("Cannot register the window class %s (error %d)",
                                     {wc.lpszClassName, static_cast<int32_t>(GetLastError())}));
    }
    return atom;
  };
  // Ours: double clicks reported, no class cursor (the peers set the pointer themselves), and no
  // background brush (the paint covers the whole client area).
  WNDCLASSEXA own{};
  own.cbSize = sizeof own;
  own.style = CS_DBLCLKS;
  own.lpfnWndProc = &PeerWindowProc<&GDefaultProc>;
  own.hInstance = instance;
  own.lpszClassName = FormClassName;
  GClassAtoms[0] = registered(own);
  own.lpszClassName = ContainerClassName;
  GClassAtoms[1] = registered(own);
  // The system's, with our procedure in front of theirs.
  const auto superclass = [&](const char* system, const char* name, WNDPROC& systemProc) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExA(nullptr, system, &wc)) {
      throw EInvalidOperation(Format("The system has no window class %s", {system}));
    }
    systemProc = wc.lpfnWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    wc.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
    return wc;
  };
  WNDCLASSEXA button = superclass("BUTTON", ButtonClassName, GButtonProc);
  button.lpfnWndProc = &PeerWindowProc<&GButtonProc>;
  GClassAtoms[2] = registered(button);
  WNDCLASSEXA edit = superclass("EDIT", MemoClassName, GEditProc);
  edit.lpfnWndProc = &PeerWindowProc<&GEditProc>;
  GClassAtoms[3] = registered(edit);
}

void UnregisterPeerClasses(HINSTANCE instance) {
  for (const char* name : {FormClassName, ContainerClassName, ButtonClassName, MemoClassName}) {
    UnregisterClassA(name, instance);
  }
  for (ATOM& atom : GClassAtoms) atom = 0;
}

std::unique_ptr<TFormPeer> MakeFormPeer(TCustomForm& form, TWin32Context& context) {
  return std::make_unique<TWin32FormPeer>(form, context);
}

std::unique_ptr<TContainerPeer> MakeContainerPeer(TWinControl& control, TWinControlPeer& parent,
                                                  TWin32Context& context) {
  return std::make_unique<TWin32ContainerPeer>(control, context, ParentWindow(parent));
}

std::unique_ptr<TButtonPeer> MakeButtonPeer(TButton& button, TWinControlPeer& parent,
                                            TWin32Context& context) {
  return std::make_unique<TWin32ButtonPeer>(button, context, ParentWindow(parent));
}

std::unique_ptr<TMemoPeer> MakeMemoPeer(TMemo& memo, TWinControlPeer& parent,
                                        TWin32Context& context) {
  return std::make_unique<TWin32MemoPeer>(memo, context, ParentWindow(parent));
}

TWinControl* ControlOfWindow(HWND hwnd) {
  for (; hwnd; hwnd = GetParent(hwnd)) {
    if (TWin32Window* window = TWin32Window::Of(hwnd); window && window->Control()) {
      return window->Control();
    }
  }
  return nullptr;
}

HWND FormWindow(const TWinControl& control) {
  auto* window = dynamic_cast<TWin32FormWindow*>(control.Peer());
  return window ? window->Handle() : nullptr;
}

bool HandleFormKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || !msg.hwnd) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  auto* form = dynamic_cast<TWin32FormWindow*>(TWin32Window::Of(root));
  if (!form || !form->Control()) return false;
  const bool shift = KeyDown(VK_SHIFT), control = KeyDown(VK_CONTROL), alt = KeyDown(VK_MENU);
  switch (msg.wParam) {
    case VK_TAB:
      if (control || alt) return false;
      // The keyboard is in use: the focus cue shows from now on.
      SendMessageA(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      MoveFocus(*form->Control(), shift);
      return true;
    case VK_RETURN: {
      if (shift || control || alt) return false;
      HWND focus = GetFocus();
      if (!dynamic_cast<TWin32ButtonWindow*>(TWin32Window::Of(focus))) return false;
      // As a dialog does: the focused button tells its parent that it was clicked.
      SendMessageA(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                   reinterpret_cast<LPARAM>(focus));
      return true;
    }
    default:
      return false;
  }
}

void ApplyIconToForms(const TWin32Context& context) {
  ForEachForm([&](HWND form) {
    SendMessageA(form, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.Icon));
    SendMessageA(form, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(context.Icon));
  });
}

void RefreshSystemColors() {
  ForEachForm([](HWND form) {
    std::vector<HWND> windows{form};
    EnumChildWindows(form, &CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND hwnd : windows) {
      if (TWin32Window* window = TWin32Window::Of(hwnd)) window->SystemColorsChanged();
    }
    RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  });
}
