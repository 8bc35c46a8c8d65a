#include "Win32WidgetSet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Menus.h"
#include "TempFiles.h"
#include "WinApi.h"

namespace {

const char* const UtilityClassName = "TavrixUtility";

// Messages that the widget set posts to its own window.
constexpr UINT WM_SHOWPOPUP = WM_APP + 1;

// How often, and how far apart, the clipboard is asked for while another program holds it.
constexpr int ClipboardAttempts = 10;
constexpr DWORD ClipboardRetryMilliseconds = 20;

// The system colour indexes that the forms know (clScrollBar .. clInfoBk).
constexpr int SystemColorCount = 25;

// An icon of the bitmap: its colours, with the pixels of transparentRgb left out by the mask.
HICON MakeIcon(const TBitmap& bitmap, uint32_t transparentRgb) {
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  const std::span<const uint32_t> pixels = bitmap.Pixels();
  std::vector<uint32_t> colour(pixels.size());
  // The mask: one bit per pixel, 1 where the screen shows through, rows of whole 16-bit words.
  const int32_t maskRow = (width + 15) / 16 * 2;
  std::vector<uint8_t> mask(static_cast<std::size_t>(maskRow * height), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * width + x);
      if (pixels[i] == transparentRgb) {
        mask[static_cast<std::size_t>(y * maskRow + x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        colour[i] = DibPixel(pixels[i]);
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HBITMAP colourBitmap = CreateCompatibleBitmap(screen, width, height);
  if (colourBitmap) {
    SetDIBits(screen, colourBitmap, 0, static_cast<UINT>(height), colour.data(), &info,
              DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, screen);
  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data());
  HICON icon = nullptr;
  if (colourBitmap && maskBitmap) {
    ICONINFO iconInfo{};
    iconInfo.fIcon = TRUE;
    iconInfo.hbmMask = maskBitmap;
    iconInfo.hbmColor = colourBitmap;
    icon = CreateIconIndirect(&iconInfo);
  }
  if (colourBitmap) DeleteObject(colourBitmap);
  if (maskBitmap) DeleteObject(maskBitmap);
  return icon;
}

// The clipboard, open for the time of the object.
class TOpenClipboard {
 public:
  explicit TOpenClipboard(bool open) : FOpen(open) {}
  ~TOpenClipboard() {
    if (FOpen) CloseClipboard();
  }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
  explicit operator bool() const { return FOpen; }

 private:
  bool FOpen;
};

// Memory for the clipboard, freed unless the clipboard took it.
class TClipboardMemory {
 public:
  TClipboardMemory(const void* bytes, std::size_t size)
      : FMemory(GlobalAlloc(GMEM_MOVEABLE, size)) {
    if (void* locked = FMemory ? GlobalLock(FMemory) : nullptr) {
      std::memcpy(locked, bytes, size);
      GlobalUnlock(FMemory);
    } else {
      Free();
    }
  }
  ~TClipboardMemory() { Free(); }
  TClipboardMemory(const TClipboardMemory&) = delete;
  TClipboardMemory& operator=(const TClipboardMemory&) = delete;

  // Hands the memory to the clipboard as the given format; once it has it, it is the system's.
  bool Put(UINT format) {
    if (!FMemory || !SetClipboardData(format, FMemory)) return false;
    FMemory = nullptr;
    return true;
  }

 private:
  void Free() {
    if (FMemory) GlobalFree(FMemory);
    FMemory = nullptr;
  }
  HGLOBAL FMemory;
};

}  // namespace

// A popup menu waiting for the message loop: its entries, and the items, which may be destroyed
// before one is chosen.
struct TWin32PendingPopup {
  int32_t X = 0;
  int32_t Y = 0;
  // One entry per item: a caption, or empty for a separator.
  std::vector<std::string> Captions;
  std::vector<std::weak_ptr<TMenuItem* const>> Items;
};

TWin32WidgetSet::TWin32WidgetSet() {
  FContext.Instance = GetModuleHandleA(nullptr);
  RegisterPeerClasses(FContext.Instance);
  WNDCLASSEXA utility{};
  utility.cbSize = sizeof utility;
  utility.lpfnWndProc = &UtilityProc;
  utility.hInstance = FContext.Instance;
  utility.lpszClassName = UtilityClassName;
  // A hidden top-level window, not a message-only one: those hear nothing of the session's end.
  if (!RegisterClassExA(&utility) ||
      !(FUtility = CreateWindowExA(0, UtilityClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   FContext.Instance, this))) {
    // Without a desktop to show windows on (a session that has none) the program can show
    // nothing at all.
    const auto error = static_cast<int32_t>(GetLastError());
    UnregisterClassA(UtilityClassName, FContext.Instance);
    UnregisterPeerClasses(FContext.Instance);
    throw ENoDisplay(Format("cannot create windows (error %d)", {error}));
  }
  FScreenDC = CreateCompatibleDC(nullptr);
  FScreenCanvas = std::make_unique<TWin32Canvas>(FScreenDC, FContext.Fonts, false);
  ReadSystemColors();
  SetWidgetSet(this);
  SetScreenCanvasPeer(FScreenCanvas.get());
}

TWin32WidgetSet::~TWin32WidgetSet() {
  SetScreenCanvasPeer(nullptr);
  SetSystemColors({});
  if (WidgetSet() == this) SetWidgetSet(nullptr);
  FPopups.clear();
  FScreenCanvas.reset();
  FContext.Fonts.Clear();
  if (FScreenDC) DeleteDC(FScreenDC);
  DestroyWindow(FUtility);
  UnregisterClassA(UtilityClassName, FContext.Instance);
  UnregisterPeerClasses(FContext.Instance);
  if (FContext.Icon) DestroyIcon(FContext.Icon);
}

std::unique_ptr<TFormPeer> TWin32WidgetSet::CreateFormPeer(TCustomForm& form) {
  return MakeFormPeer(form, FContext);
}

std::unique_ptr<TContainerPeer> TWin32WidgetSet::CreateContainerPeer(TWinControl& control,
                                                                     TWinControlPeer& parent) {
  return MakeContainerPeer(control, parent, FContext);
}

std::unique_ptr<TButtonPeer> TWin32WidgetSet::CreateButtonPeer(TButton& button,
                                                               TWinControlPeer& parent) {
  return MakeButtonPeer(button, parent, FContext);
}

std::unique_ptr<TMemoPeer> TWin32WidgetSet::CreateMemoPeer(TMemo& memo, TWinControlPeer& parent) {
  return MakeMemoPeer(memo, parent, FContext);
}

void TWin32WidgetSet::Dispatch(MSG& msg) {
  if (HandleFormKey(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void TWin32WidgetSet::Run() {
  // A quit asked for before the loop started (a form closed while it was created) holds.
  while (!FQuitRequested) {
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // WM_QUIT, posted by someone else, ends the loop as Quit does.
    if (got == 0 || got == -1) break;
    Dispatch(msg);
  }
  FQuitRequested = false;
}

void TWin32WidgetSet::Quit() {
  FQuitRequested = true;
  // The loop may be waiting for a message; this one wakes it to see the request.
  PostMessageA(FUtility, WM_NULL, 0, 0);
}

void TWin32WidgetSet::ProcessMessages() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      FQuitRequested = true;
      break;
    }
    Dispatch(msg);
  }
}

int TWin32WidgetSet::MessageBox(const std::string& text, const std::string& caption,
                                uint32_t flags) {
  HWND owner = nullptr;
  if (!(flags & MB_TASKMODAL)) {
    // The active form owns the box and is disabled while it is up.
    HWND active = GetActiveWindow();
    if (active && ControlOfWindow(active)) owner = active;
  }
  return MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

TWinControl* TWin32WidgetSet::FocusedControl() { return ControlOfWindow(GetFocus()); }

void TWin32WidgetSet::PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) {
  auto popup = std::make_unique<TWin32PendingPopup>();
  popup->X = x;
  popup->Y = y;
  const TMenuItem& items = menu.Items();
  for (int i = 0; i < items.Count(); ++i) {
    TMenuItem* item = items.Items(i);
    popup->Captions.push_back(item->Caption() == "-" ? std::string() : item->Caption());
    popup->Items.push_back(item->Alive());
  }
  if (popup->Captions.empty()) return;
  if (!PostMessageA(FUtility, WM_SHOWPOPUP, 0, reinterpret_cast<LPARAM>(popup.get()))) return;
  FPopups.push_back(std::move(popup));
}

void TWin32WidgetSet::ShowPendingPopup(TWin32PendingPopup* popup) {
  std::unique_ptr<TWin32PendingPopup> held;
  for (auto it = FPopups.begin(); it != FPopups.end(); ++it) {
    if (it->get() != popup) continue;
    held = std::move(*it);
    FPopups.erase(it);
    break;
  }
  if (!held) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (std::size_t i = 0; i < held->Captions.size(); ++i) {
    if (held->Captions[i].empty()) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, MF_STRING, i + 1, held->Captions[i].c_str());
    }
  }
  // The menu closes at a click elsewhere only while its owner is the foreground window, and the
  // message posted after it lets the system finish closing it.
  HWND owner = GetActiveWindow();
  if (!owner || !ControlOfWindow(owner)) owner = FUtility;
  SetForegroundWindow(owner);
  const auto chosen = static_cast<std::size_t>(TrackPopupMenu(
      menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, held->X,
      held->Y, 0, owner, nullptr));
  PostMessageA(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == 0 || chosen > held->Items.size()) return;
  if (auto alive = held->Items[chosen - 1].lock()) {
    TMenuItem* item = *alive;
    GuardedCall([item] { item->Click(); });
  }
}

bool TWin32WidgetSet::OpenClipboardOfOurs() {
  for (int attempt = 0; attempt < ClipboardAttempts; ++attempt) {
    if (OpenClipboard(FUtility)) return true;
    Sleep(ClipboardRetryMilliseconds);
  }
  return false;
}

void TWin32WidgetSet::SetClipboardText(const std::string& text) {
  const std::size_t size = std::strlen(text.c_str());  // up to the first zero character
  const auto length = static_cast<int>(std::min<std::size_t>(size, INT32_MAX));
  // The text in both forms. Given in the code page alone, it would reach the programs that read
  // Unicode converted by the code page of the keyboard's language at the time (the system's rule
  // for text that comes without a locale), not by the code page that it is in.
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(wideLength, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), wideLength);
  TClipboardMemory unicode(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  TClipboardMemory narrow(text.c_str(), size + 1);
  const TOpenClipboard clipboard(OpenClipboardOfOurs());
  if (!clipboard || !EmptyClipboard()) return;
  unicode.Put(CF_UNICODETEXT);
  narrow.Put(CF_TEXT);
}

std::string TWin32WidgetSet::ClipboardText() {
  const bool unicode = IsClipboardFormatAvailable(CF_UNICODETEXT);
  if (!unicode && !IsClipboardFormatAvailable(CF_TEXT)) return {};
  const TOpenClipboard clipboard(OpenClipboardOfOurs());
  if (!clipboard) return {};
  HANDLE data = GetClipboardData(unicode ? CF_UNICODETEXT : CF_TEXT);
  if (!data) return {};
  const void* bytes = GlobalLock(data);
  if (!bytes) return {};
  // Up to the first zero, and never past the block, whatever another program put there.
  const std::size_t size = GlobalSize(data);
  std::string text;
  if (unicode) {
    // The text in the system's code page, each character that it lacks as "?" (the system's own
    // conversion would put a look-alike in its place).
    const auto* wide = static_cast<const wchar_t*>(bytes);
    const auto length = static_cast<int>(wcsnlen(wide, size / sizeof(wchar_t)));
    const int needed =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, "?", nullptr);
    text.resize(static_cast<std::size_t>(std::max(needed, 0)));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, text.data(), needed, "?",
                        nullptr);
  } else {
    const auto* narrow = static_cast<const char*>(bytes);
    text.assign(narrow, strnlen(narrow, size));
  }
  GlobalUnlock(data);
  return text;
}

void TWin32WidgetSet::SetApplicationIcon(const TBitmap& icon, uint32_t transparentRgb) {
  if (icon.Empty()) return;
  HICON made = MakeIcon(icon, transparentRgb);
  if (!made) return;
  HICON previous = FContext.Icon;
  FContext.Icon = made;
  ApplyIconToForms(FContext);
  if (previous) DestroyIcon(previous);
}

void TWin32WidgetSet::ReadSystemColors() {
  for (int index = 0; index < SystemColorCount; ++index) {
    FSystemColors[static_cast<std::size_t>(index)] = GetSysColor(index);
  }
  SetSystemColors(FSystemColors);
}

LRESULT CALLBACK TWin32WidgetSet::UtilityProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    // The widget set that made the window, from its creation on.
    if (msg == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TWin32WidgetSet*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
      case WM_SHOWPOPUP:
        if (self) self->ShowPendingPopup(reinterpret_cast<TWin32PendingPopup*>(lp));
        return 0;
      case WM_SYSCOLORCHANGE:
        if (self) {
          self->ReadSystemColors();
          RefreshSystemColors();
        }
        return 0;
      case WM_ENDSESSION:
        // The session ends and the process with it, without a return into the program: the
        // temporary files go now, as they do when a display is lost.
        if (wp) DeleteRegisteredTempFiles();
        return 0;
      default:
        break;
    }
  } catch (...) {
    // Nothing of ours crosses the system's frames.
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
