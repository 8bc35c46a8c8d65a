// The Win32 backend on the system's own windows (under Wine in a virtual X server of its own):
// the mouse's way to the controls and the double-click rule, popup menus, the clipboard, the
// keyboard, cursors, message boxes, the form's window. Input goes through SendInput, so that it
// reaches the windows as a person's does; what is shown is read back from the system.
#include "Win32WidgetSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Clipbrd.h"
#include "CursorImage.h"
#include "Forms.h"
#include "Menus.h"
#include "ProgramResources.h"
#include "StdCtrls.h"
#include "WinApi.h"

namespace {

// One widget set for the whole program, as the setup program has.
class TWin32Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    FWidgetSet = std::make_unique<TWin32WidgetSet>();
    // "HAND" and MAINICON, as the program has them.
    RegisterProgramResources();
  }
  void TearDown() override { FWidgetSet.reset(); }

 private:
  std::unique_ptr<TWin32WidgetSet> FWidgetSet;
};
const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TWin32Environment);

// Handles what is waiting, a few times over, so that what the system does in turn is done.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    WidgetSet()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    WidgetSet()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// --- Input as a person gives it ------------------------------------------------------------------

void SendMouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void MoveTo(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  Settle();
}

void Click(POINT screen, bool right = false) {
  MoveTo(screen);
  SendMouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  SendMouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
  Settle();
}

// Presses in a row, quicker than the system's double-click time.
void QuickClicks(POINT screen, int count) {
  MoveTo(screen);
  for (int i = 0; i < count; ++i) {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
  }
  Settle();
}

void SendKey(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Presses the keys one after the other; a key given with a modifier (VK_SHIFT, VK_CONTROL)
// before it in the same group is pressed while the modifier is held.
void Keys(std::initializer_list<std::initializer_list<WORD>> strokes) {
  for (const auto& stroke : strokes) {
    for (WORD key : stroke) SendKey(key, false);
    for (auto it = std::rbegin(stroke); it != std::rend(stroke); ++it) SendKey(*it, true);
    Settle();
  }
}

// --- Recorders -----------------------------------------------------------------------------------

// Counts the clicks of menu items and buttons, by sender.
struct TClickLog : TObject {
  std::vector<TObject*> Senders;
  void ItemClick(TObject* sender) { Senders.push_back(sender); }
  void FreeSender(TObject* sender) {
    Senders.push_back(sender);
    delete static_cast<TComponent*>(sender);
  }
};
const TMethodInfo ItemClickMethod = TAVRIX_METHOD(TClickLog, ItemClick);
const TMethodInfo FreeSenderMethod = TAVRIX_METHOD(TClickLog, FreeSender);

// Records the mouse events of every control it is bound to, with the sender's name.
struct TMouseLog : TObject {
  std::vector<std::string> Events;
  void Click(TObject* sender) { Add(sender, "click"); }
  void DblClick(TObject* sender) { Add(sender, "dblclick"); }
  void Down(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    Add(sender, std::string("down") + (button == mbRight ? " R" : " L") +
                    (shift & ssDouble ? " double" : "") + " at " + std::to_string(x) + "," +
                    std::to_string(y));
  }
  void Up(TObject* sender, TMouseButton button, TShiftState /*shift*/, int32_t /*x*/,
          int32_t /*y*/) {
    Add(sender, std::string("up") + (button == mbRight ? " R" : " L"));
  }
  void Add(TObject* sender, const std::string& event) {
    Events.push_back(static_cast<TComponent*>(sender)->Name() + " " + event);
  }
  void Watch(TControl& control);
};
const TMethodInfo ClickMethod = TAVRIX_METHOD(TMouseLog, Click);
const TMethodInfo DblClickMethod = TAVRIX_METHOD(TMouseLog, DblClick);
const TMethodInfo DownMethod = TAVRIX_METHOD(TMouseLog, Down);
const TMethodInfo UpMethod = TAVRIX_METHOD(TMouseLog, Up);

void TMouseLog::Watch(TControl& control) {
  control.OnClick = TNotifyEvent(this, &ClickMethod);
  control.OnDblClick = TNotifyEvent(this, &DblClickMethod);
  control.OnMouseDown = TMouseEvent(this, &DownMethod);
  control.OnMouseUp = TMouseEvent(this, &UpMethod);
}

std::vector<std::string> GReported;
void Report(const Exception& e) { GReported.push_back(e.Message()); }

// A shown form with the application objects around it; everything gone afterwards.
class Win32BackendTest : public ::testing::Test {
 protected:
  Win32BackendTest() {
    InitApplicationObjects();
    GReported.clear();
    SetGuardExceptionHandler(&Report);
    Form = new TForm(Application);
    Form->SetName("Form1");
    Form->SetBorderStyle(bsDialog);
    Form->SetCaption("Backend");
    Form->SetBounds(40, 30, 300, 200);
    Form->Show();
    Settle();
  }
  ~Win32BackendTest() override {
    SetPopupMenuHook(nullptr);
    SetGuardExceptionHandler(nullptr);
    DoneApplicationObjects();
    Settle();
  }

  TMenuItem* AddItem(TPopupMenu& menu, const std::string& caption, const TMethodInfo* method) {
    auto* item = new TMenuItem(&menu);
    item->SetCaption(caption);
    if (method) item->OnClick = TNotifyEvent(&Log, method);
    menu.Items().Add(item);
    return item;
  }
  template <class TControlClass>
  TControlClass* Add(const std::string& name, int32_t left, int32_t top, int32_t width,
                     int32_t height) {
    auto* control = new TControlClass(Form);
    control->SetName(name);
    control->SetParent(Form);
    if constexpr (std::is_base_of_v<TCustomLabel, TControlClass>) control->SetAutoSize(false);
    control->SetBounds(left, top, width, height);
    return control;
  }

  HWND Window() const { return FormWindow(*Form); }
  // Where a point of the form's client area lies on the screen.
  POINT ScreenPoint(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(Window(), &p);
    return p;
  }

  TForm* Form;
  TClickLog Log;
};

TEST_F(Win32BackendTest, FormIsAFixedWindowOfItsCaptionAndClientSize) {
  HWND window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  char caption[64] = {};
  GetWindowTextA(window, caption, sizeof caption);
  EXPECT_STREQ(caption, "Backend");
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 40);
  EXPECT_EQ(frame.top, 30);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  EXPECT_FALSE(style & WS_THICKFRAME) << "the user cannot resize it";
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU) << "it has its close box";
}

TEST_F(Win32BackendTest, SecondPressOfADoubleClickIsNoClickAndAThirdOneIsASingleOne) {
  TMouseLog log;
  auto* label = Add<TLabel>("Label1", 20, 20, 80, 20);
  log.Watch(*label);
  QuickClicks(ScreenPoint(30, 25), 3);
  EXPECT_EQ(log.Events, (std::vector<std::string>{
                            "Label1 down L at 10,5", "Label1 click", "Label1 up L",
                            "Label1 dblclick", "Label1 down L double at 10,5", "Label1 up L",
                            "Label1 down L at 10,5", "Label1 click", "Label1 up L"}));
}

TEST_F(Win32BackendTest, PressCapturesItsControlUntilTheRelease) {
  TMouseLog log;
  auto* first = Add<TLabel>("First", 20, 20, 50, 20);
  auto* second = Add<TLabel>("Second", 120, 20, 50, 20);
  log.Watch(*first);
  log.Watch(*second);
  MoveTo(ScreenPoint(30, 25));
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  MoveTo(ScreenPoint(130, 25));
  SendMouse(MOUSEEVENTF_LEFTUP);
  Settle();
  // Released over the other label: the first one gets it, outside itself, so without a click.
  EXPECT_EQ(log.Events, (std::vector<std::string>{"First down L at 10,5", "First up L"}));
}

TEST_F(Win32BackendTest, RightReleaseOverALabelAsksForItsMenuAtThePoint) {
  auto* menu = new TPopupMenu(Form);
  AddItem(*menu, "Copy", &ItemClickMethod);
  auto* label = Add<TLabel>("Label1", 20, 20, 80, 20);
  label->SetPopupMenu(menu);
  std::vector<std::pair<TPopupMenu*, POINT>> shown;
  SetPopupMenuHook([&](TPopupMenu& m, int32_t x, int32_t y) { shown.push_back({&m, {x, y}}); });
  const POINT at = ScreenPoint(30, 25);
  Click(at, true);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, menu);
  EXPECT_EQ(shown[0].second.x, at.x);
  EXPECT_EQ(shown[0].second.y, at.y);
  EXPECT_EQ(menu->PopupComponent(), label);
}

// The system's menu runs a loop of its own until it is closed: a helper thread waits for it to
// show, notes where, and chooses with the keys.
class TMenuChooser {
 public:
  explicit TMenuChooser(std::vector<std::vector<WORD>> strokes)
      : FThread([this, strokes = std::move(strokes)] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          HWND menu = nullptr;
          while (std::chrono::steady_clock::now() < deadline) {
            menu = FindWindowA("#32768", nullptr);
            if (menu && IsWindowVisible(menu)) break;
            menu = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          if (!menu) return;
          GetWindowRect(menu, &ShownAt);
          Shown = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          for (const auto& stroke : strokes) {
            for (WORD key : stroke) SendKey(key, false);
            for (auto it = std::rbegin(stroke); it != std::rend(stroke); ++it) SendKey(*it, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~TMenuChooser() { FThread.join(); }

  bool MenuVisibleNow() const {
    HWND menu = FindWindowA("#32768", nullptr);
    return menu && IsWindowVisible(menu);
  }

  std::atomic<bool> Shown{false};
  RECT ShownAt{};

 private:
  std::thread FThread;
};

TEST_F(Win32BackendTest, PopupMenuShowsAtThePointFromTheLoopAndClicksTheChosenItem) {
  auto* menu = new TPopupMenu(Form);
  AddItem(*menu, "First", &ItemClickMethod);
  AddItem(*menu, "-", nullptr);
  TMenuItem* second = AddItem(*menu, "Second", &ItemClickMethod);
  const POINT at = ScreenPoint(50, 60);
  {
    TMenuChooser chooser({{VK_DOWN}, {VK_DOWN}, {VK_RETURN}});
    menu->Popup(at.x, at.y);
    EXPECT_FALSE(chooser.MenuVisibleNow()) << "the request returns before the menu shows";
    EXPECT_TRUE(WaitUntil([&] { return !Log.Senders.empty(); }));
    EXPECT_TRUE(chooser.Shown);
    EXPECT_EQ(chooser.ShownAt.left, at.x);
    EXPECT_EQ(chooser.ShownAt.top, at.y);
  }
  // The keys pass over the separator: the second entry chosen is the second item.
  EXPECT_EQ(Log.Senders, (std::vector<TObject*>{second}));
}

TEST_F(Win32BackendTest, ItemFreedBeforeItsMenuShowsIsNotClicked) {
  auto* menu = new TPopupMenu(Form);
  TMenuItem* only = AddItem(*menu, "Only", &ItemClickMethod);
  const POINT at = ScreenPoint(50, 60);
  {
    TMenuChooser chooser({{VK_DOWN}, {VK_RETURN}});
    menu->Popup(at.x, at.y);
    // The menu shows its entry all the same; choosing it finds the item gone.
    delete only;
    EXPECT_TRUE(WaitUntil([&] { return chooser.Shown && !chooser.MenuVisibleNow(); }));
    Settle();
  }
  EXPECT_TRUE(Log.Senders.empty());
  EXPECT_TRUE(GReported.empty());
}

TEST_F(Win32BackendTest, ClipboardHoldsTextInTheSystemsCodePageAndEndsAtAZero) {
  Clipboard().SetAsText(
      std::string("Gr\xFC\xDF"
                  "e\0tail",
                  10));
  EXPECT_EQ(Clipboard().AsText(),
            "Gr\xFC\xDF"
            "e");
  // Other programs read it in Unicode as the code page means it, whatever the keyboard's language.
  ASSERT_TRUE(OpenClipboard(nullptr));
  const auto* unicode = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  EXPECT_STREQ(unicode,
               L"Gr\x00FC\x00DF"
               L"e");
  GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
  CloseClipboard();
  // Another program's text in characters that the code page lacks comes back as "?".
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const wchar_t wide[] = L"\x03A9 and \x00E9";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof wide);
  std::memcpy(GlobalLock(memory), wide, sizeof wide);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  EXPECT_EQ(Clipboard().AsText(), "? and \xE9");
}

TEST_F(Win32BackendTest, TabFollowsTheTabOrderAndEnterAndSpaceClickTheFocusedButton) {
  auto* first = Add<TButton>("First", 10, 10, 75, 25);
  auto* second = Add<TButton>("Second", 100, 10, 75, 25);
  auto* third = Add<TButton>("Third", 190, 10, 75, 25);
  // Tab order against the order of creation.
  first->SetTabOrder(2);
  second->SetTabOrder(0);
  third->SetTabOrder(1);
  for (TButton* button : {first, second, third}) {
    button->OnClick = TNotifyEvent(&Log, &ItemClickMethod);
  }
  SetForegroundWindow(Window());
  second->SetFocus();
  Settle();
  ASSERT_TRUE(second->Focused());
  Keys({{VK_TAB}});
  EXPECT_TRUE(third->Focused());
  Keys({{VK_TAB}});
  EXPECT_TRUE(first->Focused());
  Keys({{VK_TAB}});
  EXPECT_TRUE(second->Focused()) << "round to the first again";
  Keys({{VK_SHIFT, VK_TAB}});
  EXPECT_TRUE(first->Focused()) << "Shift+Tab goes back";
  Keys({{VK_RETURN}});
  Keys({{VK_SPACE}});
  EXPECT_EQ(Log.Senders, (std::vector<TObject*>{first, first}));
}

TEST_F(Win32BackendTest, ButtonFreedByItsOwnClickIsGoneCleanly) {
  auto* button = Add<TButton>("Button1", 10, 10, 75, 25);
  button->OnClick = TNotifyEvent(&Log, &FreeSenderMethod);
  HWND native = FindWindowExA(Window(), nullptr, nullptr, nullptr);
  ASSERT_NE(native, nullptr);
  Click(ScreenPoint(40, 20));
  EXPECT_EQ(Log.Senders.size(), 1u);
  EXPECT_FALSE(IsWindow(native));
  EXPECT_TRUE(GReported.empty());
}

// Messages name windows (a button's click, a text box asking for its colours). A window of another
// program whose class bears the name of one of ours is none of ours: its user data is that
// program's, and is never taken for a peer of this one.
TEST_F(Win32BackendTest, AnotherProgramsWindowOfALookAlikeClassIsNoneOfOurs) {
  auto* button = Add<TButton>("Button1", 10, 10, 75, 25);
  button->OnClick = TNotifyEvent(&Log, &ItemClickMethod);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = std::string("\"") + FOREIGN_WINDOW_PATH + "\"";
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  HWND foreign = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (foreign = FindWindowA("TavrixButton", "foreign window")); }));
  if (foreign) {
    EXPECT_EQ(ControlOfWindow(foreign), nullptr);
    SendMessageA(Window(), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                 reinterpret_cast<LPARAM>(foreign));
    HDC dc = GetDC(Window());
    SendMessageA(Window(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(foreign));
    ReleaseDC(Window(), dc);
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(Log.Senders.empty());
  EXPECT_TRUE(GReported.empty());
}

TEST_F(Win32BackendTest, CloseBoxClosesTheFormAndEscapeDoesNot) {
  SetForegroundWindow(Window());
  Settle();
  Keys({{VK_ESCAPE}});
  EXPECT_FALSE(Form->Closing());
  PostMessageA(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Settle();
  EXPECT_TRUE(Form->Closing());
  EXPECT_FALSE(IsWindowVisible(Window()));
}

TEST_F(Win32BackendTest, ReadOnlyMemoSelectsAndCopiesButTakesNoKeys) {
  auto* memo = Add<TMemo>("Memo1", 10, 10, 200, 100);
  memo->SetReadOnly(true);
  memo->SetScrollBars(ssVertical);
  memo->Lines().SetText("first line\nsecond line");
  SetForegroundWindow(Window());
  memo->SetFocus();
  Settle();
  HWND box = GetFocus();
  ASSERT_TRUE(memo->Focused());
  EXPECT_TRUE(GetWindowLongPtrA(box, GWL_STYLE) & WS_VSCROLL);
  char text[64] = {};
  GetWindowTextA(box, text, sizeof text);
  EXPECT_STREQ(text, "first line\r\nsecond line");
  Keys({{VK_CONTROL, VK_HOME}, {VK_SHIFT, VK_END}, {VK_CONTROL, 'C'}});
  EXPECT_EQ(Clipboard().AsText(), "first line");
  Keys({{'X'}, {VK_DELETE}, {VK_BACK}, {VK_RETURN}, {VK_CONTROL, 'V'}});
  GetWindowTextA(box, text, sizeof text);
  EXPECT_STREQ(text, "first line\r\nsecond line");
}

TEST_F(Win32BackendTest, PointerOverAControlShowsItsCursor) {
  auto* plain = Add<TLabel>("Plain", 10, 10, 60, 20);
  auto* hand = Add<TLabel>("Hand", 80, 10, 60, 20);
  auto* registered = Add<TLabel>("Registered", 150, 10, 60, 20);
  hand->SetCursor(crHandPoint);
  constexpr TCursor OwnCursor = 5;
  Screen->SetCursorShape(OwnCursor, LoadCursorResource("HAND"));
  registered->SetCursor(OwnCursor);
  (void)plain;
  MoveTo(ScreenPoint(20, 15));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  MoveTo(ScreenPoint(90, 15));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND)) << "the system's hand for crHandPoint";
  MoveTo(ScreenPoint(160, 15));
  HCURSOR own = GetCursor();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_NE(own, LoadCursorA(nullptr, IDC_HAND));
  // The image's cursor: 32 x 32, its hot spot at the fingertip.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(own, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 5u);
  EXPECT_EQ(info.yHotspot, 0u);
  BITMAP mask{};
  GetObjectA(info.hbmMask, sizeof mask, &mask);
  EXPECT_EQ(mask.bmWidth, 32);
  // A monochrome cursor keeps both planes in its mask, one above the other.
  EXPECT_EQ(mask.bmHeight, info.hbmColor ? 32 : 64);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
}

// Catches the message box as it is made, notes its owner and closes it.
HWND GBoxOwner = reinterpret_cast<HWND>(-1);
LRESULT CALLBACK WatchBox(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    auto box = reinterpret_cast<HWND>(wp);
    char name[16] = {};
    GetClassNameA(box, name, sizeof name);
    if (std::string(name) == "#32770") {
      GBoxOwner = GetWindow(box, GW_OWNER);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(Win32BackendTest, MessageBoxIsOwnedByTheActiveFormUnlessTaskModal) {
  SetForegroundWindow(Window());
  Settle();
  HHOOK hook = SetWindowsHookExA(WH_CBT, &WatchBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  GBoxOwner = reinterpret_cast<HWND>(-1);
  EXPECT_EQ(WidgetSet()->MessageBox("Text", "Caption", MB_OK | MB_ICONSTOP), IDOK);
  EXPECT_EQ(GBoxOwner, Window());
  GBoxOwner = reinterpret_cast<HWND>(-1);
  EXPECT_EQ(
      WidgetSet()->MessageBox("Text", "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL),
      IDOK);
  EXPECT_EQ(GBoxOwner, nullptr);
  UnhookWindowsHookEx(hook);
}

TEST_F(Win32BackendTest, SystemColoursAreTheSystemsAndFormsTakeTheProgramsIcon) {
  EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ColorToRGB(clBtnShadow), GetSysColor(COLOR_BTNSHADOW));
  // A form made before the icon was set takes it too.
  Application->Initialize();
  auto icon = reinterpret_cast<HICON>(SendMessageA(Window(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  // The mask lets the aqua background show through: its bottom-left pixel is set.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(dc, info.hbmMask);
  EXPECT_NE(GetPixel(dc, 0, 31), 0u) << "aqua corner";
  EXPECT_EQ(GetPixel(dc, 10, 18), 0u) << "the screen's glass";
  SelectObject(dc, previous);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
}

}  // namespace
