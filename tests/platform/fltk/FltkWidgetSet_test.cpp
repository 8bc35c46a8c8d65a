// The FLTK backend in a virtual X server of its own: popup menus, the mouse's way to the
// controls, the clipboard, cursors, the keyboard, the message box and the classic look. Input
// is sent through the server as synthetic events, so that FLTK takes it as it takes a person's;
// what is shown is read back from the server.
#include "FltkWidgetSet.h"

#include <gtest/gtest.h>

#include "FltkTestSupport.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <array>
#include <string>
#include <vector>

#include "Clipbrd.h"
#include "CursorImage.h"
#include "FltkWidgets.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"

namespace {

using namespace FltkTest;

// Registered during static initialisation, before any test runs, so the environment's setup comes
// before the first fixture; gtest owns the environment object and deletes it at exit.
const auto* const GFltkEnvironment = ::testing::AddGlobalTestEnvironment(new TFltkTestEnvironment);

// Colours as 0xRRGGBB values, in the form that TShot::Pixel, Count and Colours compare against.
constexpr uint32_t PageGrey = 0xC0C0C0;
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;

// Counts the clicks of menu items and buttons, by sender.
struct TClickLog : TObject {
  // Senders in the order their handlers ran; a test compares the whole vector, so a duplicate or
  // missing click shows up.
  std::vector<TObject*> Senders;
  void ItemClick(TObject* sender) { Senders.push_back(sender); }
  // The guard handler is expected to catch this and pass its message, "Refused", to Report.
  void Raise(TObject* /*sender*/) { throw EInvalidOperation("Refused"); }
  // Records the sender first and then deletes it. The pointer is only compared afterwards and
  // never dereferenced, so the test can check that the handler ran even though the button it ran
  // for is gone.
  void FreeSender(TObject* sender) {
    Senders.push_back(sender);
    delete static_cast<TComponent*>(sender);
  }
};
// Handlers are bound through these method records by address, so each is a global that outlives
// every event pointing at it.
const TMethodInfo ItemClickMethod = TAVRIX_METHOD(TClickLog, ItemClick);
const TMethodInfo RaiseMethod = TAVRIX_METHOD(TClickLog, Raise);
const TMethodInfo FreeSenderMethod = TAVRIX_METHOD(TClickLog, FreeSender);

// Records the mouse events of every control it is bound to, with the sender's name.
struct TMouseLog : TObject {
  std::vector<std::string> Events;
  void Click(TObject* sender) { Add(sender, "click"); }
  void DblClick(TObject* sender) { Add(sender, "dblclick"); }
  // Writes "down", then R for mbRight and L for any other button, then " double" when ssDouble is
  // set, then the control-relative point. For example, a double press at label point 10,5 gives
  // "down L double at 10,5".
  void Down(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    Add(sender, std::string("down") + (button == mbRight ? " R" : " L") +
                    (shift & ssDouble ? " double" : "") + " at " + std::to_string(x) + "," +
                    std::to_string(y));
  }
  // The shift state is ignored, so a release never carries " double"; the expected event lists
  // rely on that.
  void Up(TObject* sender, TMouseButton button, TShiftState /*shift*/, int32_t x, int32_t y) {
    Add(sender, std::string("up") + (button == mbRight ? " R" : " L") + " at " + std::to_string(x) +
                    "," + std::to_string(y));
  }
  // Every sender is taken to be a TComponent because each log entry starts with the sender's
  // Name().
  void Add(TObject* sender, const std::string& event) {
    Events.push_back(static_cast<TComponent*>(sender)->Name() + " " + event);
  }
  void Watch(TControl& control);
};
const TMethodInfo ClickMethod = TAVRIX_METHOD(TMouseLog, Click);
const TMethodInfo DblClickMethod = TAVRIX_METHOD(TMouseLog, DblClick);
const TMethodInfo DownMethod = TAVRIX_METHOD(TMouseLog, Down);
const TMethodInfo UpMethod = TAVRIX_METHOD(TMouseLog, Up);

// Assigns all four handlers, replacing any the control had. One log can watch several controls,
// and its entries tell them apart by name.
void TMouseLog::Watch(TControl& control) {
  control.OnClick = TNotifyEvent(this, &ClickMethod);
  control.OnDblClick = TNotifyEvent(this, &DblClickMethod);
  control.OnMouseDown = TMouseEvent(this, &DownMethod);
  control.OnMouseUp = TMouseEvent(this, &UpMethod);
}

std::vector<std::string> GReported;
// Installed as the guard exception handler by the fixture, which clears the list for each test.
void Report(const Exception& e) { GReported.push_back(e.Message()); }

struct TShownMenu {
  TPopupMenu* Menu;
  int32_t X;
  int32_t Y;
};

// A shown form with the application objects around it; everything gone afterwards.
class FltkBackendTest : public ::testing::Test {
 protected:
  // The application objects must exist before the form, because the form is owned by Application.
  // Settle lets the server map and paint the window before any test sends input or grabs pixels.
  FltkBackendTest() {
    InitApplicationObjects();
    GReported.clear();
    SetGuardExceptionHandler(&Report);
    Form = new TForm(Application);
    Form->SetName("Form1");
    Form->SetBounds(40, 30, 300, 200);
    Form->Show();
    Settle();
  }
  // The popup hook and the guard handler are reset first. Hook lambdas capture the vectors of a
  // finished test by reference, and a callback during teardown must not reach them.
  ~FltkBackendTest() override {
    SetPopupMenuHook(nullptr);
    SetGuardExceptionHandler(nullptr);
    DoneApplicationObjects();
    Settle();
  }

  // The item is owned by the menu and appended to its items. With a null method, OnClick stays
  // unset; a "-" caption makes it the separator the popup tests step over.
  TMenuItem* AddItem(TPopupMenu& menu, const std::string& caption, const TMethodInfo* method) {
    auto* item = new TMenuItem(&menu);
    item->SetCaption(caption);
    if (method) item->OnClick = TNotifyEvent(&Log, method);
    menu.Items().Add(item);
    return item;
  }
  // A control on the form at (left, top), width x height.
  template <class TControlClass>
  TControlClass* Add(const std::string& name, int32_t left, int32_t top, int32_t width,
                     int32_t height) {
    // The control is owned by the form and also parented to it, so it is freed with the form in
    // teardown.
    auto* control = new TControlClass(Form);
    control->SetName(name);
    control->SetParent(Form);
    // Labels have AutoSize turned off so that the width and height given to SetBounds stay, which
    // keeps the hit areas the tests click on.
    if constexpr (std::is_base_of_v<TCustomLabel, TControlClass>) control->SetAutoSize(false);
    control->SetBounds(left, top, width, height);
    return control;
  }

  Fl_Window& FormWindow() const { return *WindowOf(*Form); }
  // Where a point of the form lies on the screen.
  std::pair<int, int> ScreenPoint(int x, int y) const {
    int rootX = 0, rootY = 0;
    Window child = None;
    // Maps from the form's X window to the root window. For a point on the client area this is the
    // screen point that a popup at the release point is expected at. The child window is not used.
    XTranslateCoordinates(fl_display, fl_xid(&FormWindow()), RootWindow(fl_display, fl_screen), x,
                          y, &rootX, &rootY, &child);
    return {rootX, rootY};
  }

  TForm* Form;
  TClickLog Log;
};

// Pops the menu up at (x, y) and, once it is shown, presses the keys; returns where it showed.
std::pair<int, int> ChooseFromPopup(TPopupMenu& menu, int x, int y,
                                    const std::vector<KeySym>& keys) {
  // Stays at -1,-1 if no menu window ever appears, so a failed show makes the position check fail.
  std::pair<int, int> shownAt{-1, -1};
  bool done = false;
  // PopupMenu returns before the menu window exists; the window is only created once the event
  // loop runs, which the next line checks.
  WidgetSet()->PopupMenu(menu, x, y);
  EXPECT_TRUE(OtherWindows().empty()) << "the popup menu waits for the event loop";
  // Runs from inside the event loop, once the menu window is up. It records where the window was
  // placed and sends the keys straight to that window.
  Later([&] {
    const std::vector<Fl_Window*> menus = OtherWindows();
    EXPECT_EQ(menus.size(), 1u);
    if (!menus.empty()) {
      shownAt = {menus[0]->x(), menus[0]->y()};
      for (KeySym key : keys) SendKey(*menus[0], key);
    }
    done = true;
  });
  // Waits both for the callback and for the menu window to close, so that the item's click, if
  // any, has been dispatched before the caller checks the log.
  EXPECT_TRUE(WaitUntil([&] { return done && OtherWindows().empty(); }));
  Settle();
  return shownAt;
}

TEST_F(FltkBackendTest, PopupMenuShowsItsItemsAtThePointAndReturnsAtOnce) {
  auto* menu = new TPopupMenu(Form);
  TMenuItem* one = AddItem(*menu, "One", &ItemClickMethod);
  AddItem(*menu, "-", nullptr);
  TMenuItem* two = AddItem(*menu, "Two", &ItemClickMethod);

  // The first Down reaches "One". The returned position must equal the requested point 60,70.
  EXPECT_EQ(ChooseFromPopup(*menu, 60, 70, {XK_Down, XK_Return}), std::make_pair(60, 70));
  // The separator is no entry: the second Down reaches "Two".
  ChooseFromPopup(*menu, 60, 70, {XK_Down, XK_Down, XK_Return});
  // Escape closes the menu without choosing, so the log ends up with exactly one and two.
  ChooseFromPopup(*menu, 60, 70, {XK_Escape});
  EXPECT_EQ(Log.Senders, (std::vector<TObject*>{one, two}));
}

TEST_F(FltkBackendTest, ItemFreedWhileItsMenuIsOpenIsNotClicked) {
  auto* menu = new TPopupMenu(Form);
  TMenuItem* item = AddItem(*menu, "Gone", &ItemClickMethod);
  WidgetSet()->PopupMenu(*menu, 10, 10);
  bool done = false;
  // The item is deleted once the menu is already shown. Down and Return would then have chosen it,
  // so any click logged here would have come from an item that no longer exists.
  Later([&] {
    delete item;
    const std::vector<Fl_Window*> menus = OtherWindows();
    if (!menus.empty()) {
      SendKey(*menus[0], XK_Down);
      SendKey(*menus[0], XK_Return);
    }
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done && OtherWindows().empty(); }));
  EXPECT_TRUE(Log.Senders.empty());
}

// The exception must reach Report through the guard and end there: the popup still closes and the
// test goes on.
TEST_F(FltkBackendTest, ExceptionFromAnItemIsReportedAndStopsAtTheGuard) {
  auto* menu = new TPopupMenu(Form);
  AddItem(*menu, "Fail", &RaiseMethod);
  ChooseFromPopup(*menu, 10, 10, {XK_Down, XK_Return});
  EXPECT_EQ(GReported, (std::vector<std::string>{"Refused"}));
}

TEST_F(FltkBackendTest, SecondPressOfADoubleClickIsNoClick) {
  auto* label = Add<TLabel>("Label1", 20, 20, 100, 40);
  TMouseLog log;
  log.Watch(*label);
  log.Watch(*Form);
  Settle();

  // Each case sends input at form coordinates. The label sits at 20,20, so a click at 30,25 is
  // reported as 10,5 on the label, and a release at 200,150 is reported as 180,130 in the label's
  // coordinates.
  const struct {
    const char* what;
    void (*send)(Fl_Window&);
    std::vector<std::string> events;
  } cases[] = {
      {"a click on the label",
       [](Fl_Window& w) { Click(w, 30, 25); },
       {"Label1 down L at 10,5", "Label1 click", "Label1 up L at 10,5"}},
      {"a double click on the label",
       [](Fl_Window& w) { DoubleClick(w, 30, 25); },
       {"Label1 down L at 10,5", "Label1 click", "Label1 up L at 10,5", "Label1 dblclick",
        "Label1 down L double at 10,5", "Label1 up L at 10,5"}},
      {"a right double click on the label",
       [](Fl_Window& w) { DoubleClick(w, 30, 25, RightButton); },
       {"Label1 down R at 10,5", "Label1 up R at 10,5", "Label1 down R double at 10,5",
        "Label1 up R at 10,5"}},
      {"a triple click: a double click, then a single press",
       [](Fl_Window& w) {
         // After the double click, the next press is sent on its own; it is expected to count as a
         // fresh single click, with its own click event, and not as a second double click.
         DoubleClick(w, 30, 25);
         SendButton(w, 30, 25, LeftButton, true, true);
         SendButton(w, 30, 25, LeftButton, false);
       },
       {"Label1 down L at 10,5", "Label1 click", "Label1 up L at 10,5", "Label1 dblclick",
        "Label1 down L double at 10,5", "Label1 up L at 10,5", "Label1 down L at 10,5",
        "Label1 click", "Label1 up L at 10,5"}},
      {"pressed on the label, released off it",
       [](Fl_Window& w) { Click(w, 30, 25, 200, 150, LeftButton); },
       {"Label1 down L at 10,5", "Label1 up L at 180,130"}},
      {"a double click on the form itself",
       [](Fl_Window& w) { DoubleClick(w, 200, 150); },
       {"Form1 down L at 200,150", "Form1 click", "Form1 up L at 200,150", "Form1 dblclick",
        "Form1 down L double at 200,150", "Form1 up L at 200,150"}},
  };
  // The log is cleared before each case so that each case is compared on its own events alone.
  for (const auto& c : cases) {
    log.Events.clear();
    c.send(FormWindow());
    EXPECT_EQ(log.Events, c.events) << c.what;
  }
}

TEST_F(FltkBackendTest, RightReleaseOverAWindowlessControlAsksForItsMenuOrItsParentsMenu) {
  auto* label = Add<TLabel>("Label1", 20, 20, 100, 40);
  label->SetCaption("label");
  auto* labelMenu = new TPopupMenu(Form);
  auto* formMenu = new TPopupMenu(Form);
  std::vector<TShownMenu> shown;
  // The hook stands in for showing the menu. It records the menu and the point the backend asked
  // for, which lets the test check a decision that no window would reveal.
  SetPopupMenuHook([&shown](TPopupMenu& menu, int32_t x, int32_t y) {
    shown.push_back({&menu, x, y});
  });
  Settle();

  const struct {
    const char* what;
    TPopupMenu* labelHas;
    TPopupMenu* formHas;
    TPoint press;
    TPoint release;
    TPopupMenu* expected;  // nullptr: none
    TComponent* popupComponent;
  } cases[] = {
      {"the label's own", labelMenu, formMenu, {30, 25}, {30, 25}, labelMenu, label},
      {"the parent's", nullptr, formMenu, {30, 25}, {30, 25}, formMenu, label},
      {"the form's, off the label", labelMenu, formMenu, {200, 150}, {200, 150}, formMenu, Form},
      {"released off the label it was pressed on",
       labelMenu,
       nullptr,
       {30, 25},
       {200, 150},
       nullptr,
       nullptr},
      {"nobody has one", nullptr, nullptr, {30, 25}, {30, 25}, nullptr, nullptr},
  };
  // Both menu properties are set anew each round, since a case's nullptr must clear what the
  // previous case set.
  for (const auto& c : cases) {
    label->SetPopupMenu(c.labelHas);
    Form->SetPopupMenu(c.formHas);
    shown.clear();
    Click(FormWindow(), c.press.X, c.press.Y, c.release.X, c.release.Y, RightButton);
    if (!c.expected) {
      EXPECT_TRUE(shown.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0].Menu, c.expected) << c.what;
    // The expected point is the release point mapped to the screen, not the press point. This only
    // makes a difference in the case where the two differ, and that case expects no menu.
    const auto [x, y] = ScreenPoint(c.release.X, c.release.Y);
    EXPECT_EQ(shown[0].X, x) << c.what;
    EXPECT_EQ(shown[0].Y, y) << c.what;
    // PopupComponent is the control under the pointer even when the menu came from the parent, so
    // in the second case it is the label, not the form.
    EXPECT_EQ(c.expected->PopupComponent(), c.popupComponent) << c.what;
  }
}

TEST_F(FltkBackendTest, RightClickOnAWindowedControlAsksForItsMenuAndClicksNothing) {
  auto* button = Add<TButton>("Button1", 10, 10, 75, 25);
  TMouseLog log;
  log.Watch(*button);
  auto* menu = new TPopupMenu(Form);
  std::vector<TShownMenu> shown;
  SetPopupMenuHook([&shown](TPopupMenu& m, int32_t x, int32_t y) { shown.push_back({&m, x, y}); });
  Settle();

  // A right click at 20,20 lands inside the button at 10,10 with a size of 75 x 25.
  Click(FormWindow(), 20, 20, RightButton);
  EXPECT_TRUE(shown.empty()) << "no menu anywhere";
  // Only once the button has a menu may the same right click ask for it. The menu must then be at
  // the click's screen point, and the button must be its popup component.
  button->SetPopupMenu(menu);
  Click(FormWindow(), 20, 20, RightButton);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Menu, menu);
  EXPECT_EQ(std::make_pair(shown[0].X, shown[0].Y), ScreenPoint(20, 20));
  EXPECT_EQ(menu->PopupComponent(), button);
  EXPECT_TRUE(log.Events.empty()) << "a right click presses no button";
}

bool GRescued = false;
void QuitNow(void* /*data*/) { WidgetSet()->Quit(); }
void Rescue(void* /*data*/) { GRescued = true; }

TEST_F(FltkBackendTest, QuitFromATimerEndsTheLoopWithoutWaitingForAnEvent) {
  // A form that closes itself after its first paint quits from a timer: the loop must look at
  // that at once, not at the next event. A later timer would free a loop that missed it.
  GRescued = false;
  // A timeout of zero makes Quit run on the first pass of the loop, before any event arrives.
  Fl::add_timeout(0.0, &QuitNow);
  // If the loop did not notice Quit, this timer is what would wake it, and it would set GRescued.
  // Run returning with the flag still false shows that Quit alone ended the loop.
  Fl::add_timeout(3.0, &Rescue);
  WidgetSet()->Run();
  EXPECT_FALSE(GRescued) << "the loop went on waiting after Quit";
  // The pending timer is removed so that it cannot fire in a later test and set the flag there.
  Fl::remove_timeout(&Rescue);
}

// --- The clipboard, through another X client ------------------------------------------------

TEST_F(FltkBackendTest, ClipboardTextGoesToOtherProgramsInTheirEncodingAndBack) {
  // The other program receives the text as a different byte sequence than the one stored. Reading
  // the clipboard back in-process must give the stored bytes unchanged.
  Clipboard().SetAsText("caf\xE9 au lait");
  EXPECT_EQ(ClipboardOfOtherProgram(), "caf\xC3\xA9 au lait");
  EXPECT_EQ(Clipboard().AsText(), "caf\xE9 au lait");

  // The string is 10 bytes long, with an embedded NUL after "up to", and the other program sees
  // only the part before the NUL.
  Clipboard().SetAsText(std::string("up to\0here", 10));
  EXPECT_EQ(ClipboardOfOtherProgram(), "up to");

  // Another program owns the clipboard and offers text with a character outside the code page.
  bool served = false;
  std::string got;
  const Atom clipboardAtom = XInternAtom(fl_display, "CLIPBOARD", False);
  // The window that owns the clipboard after the SetAsText above. The callback waits until some
  // other owner replaces it.
  const Window ours = XGetSelectionOwner(fl_display, clipboardAtom);
  ASSERT_NE(ours, static_cast<Window>(None));
  // Runs inside this process's event loop while the other program holds the clipboard. It reads
  // only after the owner has changed, so that the reply comes from the other program and not from
  // this process's own selection.
  Later([&] {
    const bool taken = WaitUntil([&]() -> bool {
      const Window owner = XGetSelectionOwner(fl_display, clipboardAtom);
      return owner != None && owner != ours;
    });
    EXPECT_TRUE(taken) << "the other program did not take the clipboard";
    got = Clipboard().AsText();
    served = true;
  });
  InOtherProgram([](Display* display) -> std::string {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    // Taking ownership makes this window the one that receives the SelectionRequest events for
    // CLIPBOARD.
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    const std::string text = "\xE2\x82\xAC 5";  // the euro sign and " 5"
    XEvent event;
    // Answers the requests (the list of targets, then the text) until the text is taken.
    while (NextEventOf(display, SelectionRequest, event)) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      // Each reply echoes the request's requestor, selection, target, time and property.
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = request.property;
      // The TARGETS list offers only UTF8_STRING, so the reader has to ask for that target. Atoms
      // go in format 32, the text goes in format 8, and it is written to the property the
      // requestor named.
      if (request.target == targets) {
        const Atom offered[] = {utf8};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 1);
      } else if (request.target == utf8) {
        XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
      } else {
        // Setting the property to None in the reply refuses a target this program does not offer.
        reply.xselection.property = None;
      }
      XSendEvent(display, request.requestor, False, 0, &reply);
      XFlush(display);
      // Stops once the text has been delivered; until then, a TARGETS request or a refused target
      // keeps the loop answering.
      if (request.target == utf8) break;
    }
    return "";
  });
  EXPECT_TRUE(served);
  EXPECT_EQ(got, "? 5") << "a character outside the code page";
}

// --- Cursors ----------------------------------------------------------------------------------

// A 4 x 3 cursor with every kind of pixel.
constexpr std::array<std::string_view, 3> SmallCursor = {"Xo.~", "oXXo", "...."};

// Builds the shape from the art with its hot spot, as raw bytes for Screen->SetCursorShape.
std::string CursorShape(int hotX, int hotY) {
  const auto bytes = CursorImageFromArt<4, 3>(SmallCursor, hotX, hotY);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(FltkBackendTest, PointerOverAControlShowsItsCursor) {
  // Registers the shape under the cursor number 7, which the label takes later in the test.
  Screen->SetCursorShape(7, CursorShape(2, 1));
  auto* label = Add<TLabel>("Label1", 0, 0, 50, 20);
  Settle();

  const struct {
    TCursor cursor;
    unsigned fontCursor;
  } standard[] = {
      {crHandPoint, XC_hand2},
      {crIBeam, XC_xterm},
      {crDefault, XC_left_ptr},
      {8, XC_left_ptr},  // a positive number without an entry
  };
  // Label at 0,0, 50 x 20, so the point 10,10 is on it. Moving to 12,10 first means the move to
  // 10,10 is always a real motion, even if the pointer was already there from the previous round,
  // so the cursor is updated.
  for (const auto& c : standard) {
    label->SetCursor(c.cursor);
    MovePointer(FormWindow(), 12, 10);
    MovePointer(FormWindow(), 10, 10);
    const TCursorShot shown = ShownCursor();
    EXPECT_EQ(shown, FontCursorShot(FormWindow(), c.fontCursor)) << c.cursor;
  }

  label->SetCursor(7);
  MovePointer(FormWindow(), 12, 10);
  MovePointer(FormWindow(), 10, 10);
  const TCursorShot shown = ShownCursor();
  ASSERT_EQ(shown.Width, 4);
  ASSERT_EQ(shown.Height, 3);
  EXPECT_EQ(shown.HotX, 2);
  EXPECT_EQ(shown.HotY, 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Black where black or inverted (which the server cannot do), white, or transparent.
      const char pixel = SmallCursor[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // 'o' must show white, '.' transparent, and 'X' and '~' both black.
      const uint32_t expected = pixel == 'o' ? 0xFFFFFFFF : pixel == '.' ? 0 : 0xFF000000;
      EXPECT_EQ(shown.Pixel(x, y), expected) << x << "," << y;
    }
  }

  // Off the label, the form's own cursor, the default arrow.
  MovePointer(FormWindow(), 200, 150);
  EXPECT_EQ(ShownCursor(), FontCursorShot(FormWindow(), XC_left_ptr));
}

TEST_F(FltkBackendTest, WindowedControlTakesARegisteredCursorToo) {
  // A different number and hot spot from the label test, so the button is known to take this
  // registration and not a leftover one.
  Screen->SetCursorShape(9, CursorShape(3, 2));
  auto* button = Add<TButton>("Button1", 10, 10, 75, 25);
  button->SetCursor(9);
  Settle();
  // 30,20 lies inside the button at 10,10 with a size of 75 x 25.
  MovePointer(FormWindow(), 30, 20);
  const TCursorShot shown = ShownCursor();
  EXPECT_EQ(shown.Width, 4);
  EXPECT_EQ(shown.HotX, 3);
  EXPECT_EQ(shown.HotY, 2);
}

// --- The keyboard and the look of buttons ----------------------------------------------------

TEST_F(FltkBackendTest, TabMovesTheFocusInTabOrderAndShiftTabBack) {
  // Made in one order, ordered for the keyboard in another; a disabled one and one inside a
  // container with TabStop on the container's own children.
  auto* third = Add<TButton>("Third", 10, 10, 75, 25);
  // Tab orders: First 0, Panel 1, Third 2, and the disabled Off 3. Inner is the panel's own child,
  // so Tab reaches it through the panel.
  auto* first = Add<TButton>("First", 10, 40, 75, 25);
  auto* off = Add<TButton>("Off", 10, 70, 75, 25);
  auto* panel = Add<TWinControl>("Panel", 100, 10, 150, 100);
  auto* inner = new TButton(Form);
  inner->SetName("Inner");
  inner->SetParent(panel);
  inner->SetBounds(5, 5, 75, 25);
  first->SetTabOrder(0);
  panel->SetTabOrder(1);
  third->SetTabOrder(2);
  off->SetTabOrder(3);
  off->SetEnabled(false);
  Settle();

  first->SetFocus();
  Settle();
  std::vector<std::string> order;
  // From First, Tab goes to Inner (the panel is no stop itself), then Third. Off is skipped and
  // the order comes round to First, then Inner again.
  for (int i = 0; i < 4; ++i) {
    SendKey(FormWindow(), XK_Tab);
    TWinControl* focused = WidgetSet()->FocusedControl();
    order.push_back(focused ? focused->Name() : "nobody");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Inner", "Third", "First", "Inner"}));
  // Two Shift+Tabs from Inner: back to First, then round backwards past the disabled Off to Third.
  SendKey(FormWindow(), XK_Tab, ShiftMask);
  SendKey(FormWindow(), XK_Tab, ShiftMask);
  ASSERT_NE(WidgetSet()->FocusedControl(), nullptr);
  EXPECT_EQ(WidgetSet()->FocusedControl()->Name(), "Third");
}

// The focus used to be gone once the window had lost the keyboard and got it back (another
// program in between): no control had it, and no key reached the form until a click.
TEST_F(FltkBackendTest, TheFocusComesBackWhenTheWindowGetsTheKeyboardAgain) {
  auto* first = Add<TButton>("First", 10, 10, 75, 25);
  auto* second = Add<TButton>("Second", 10, 40, 75, 25);
  second->OnClick = TNotifyEvent(&Log, &ItemClickMethod);
  Settle();
  second->SetFocus();
  Settle();
  FocusElsewhereAndBack(FormWindow());
  ASSERT_NE(WidgetSet()->FocusedControl(), nullptr);
  // The focus must come back to the same control, not the first one.
  EXPECT_EQ(WidgetSet()->FocusedControl(), second);
  SendKey(FormWindow(), XK_Return);
  EXPECT_EQ(Log.Senders, std::vector<TObject*>{second});
  // Tab goes from Second round to First, which shows that the returned focus is also the starting
  // point of keyboard navigation.
  SendKey(FormWindow(), XK_Tab);
  EXPECT_EQ(WidgetSet()->FocusedControl(), first);
}

TEST_F(FltkBackendTest, EnterAndSpaceClickTheFocusedButtonOnly) {
  auto* focused = Add<TButton>("Focused", 10, 10, 75, 25);
  auto* other = Add<TButton>("Other", 10, 40, 75, 25);
  focused->OnClick = TNotifyEvent(&Log, &ItemClickMethod);
  other->OnClick = TNotifyEvent(&Log, &ItemClickMethod);
  Settle();
  focused->SetFocus();
  Settle();
  // Return, space and keypad Enter each click the focused button once. The letter key and
  // Ctrl+Return click nothing, so the count stays at three, all for Focused.
  for (KeySym key : {XK_Return, XK_space, XK_KP_Enter}) SendKey(FormWindow(), key);
  SendKey(FormWindow(), XK_a);
  SendKey(FormWindow(), XK_Return, ControlMask);
  EXPECT_EQ(Log.Senders, (std::vector<TObject*>{focused, focused, focused}));
}

TEST_F(FltkBackendTest, ButtonsAreClassicAndTheFocusedOneShowsItsFrameAndDottedRectangle) {
  auto* button = Add<TButton>("Button1", 10, 10, 75, 25);
  button->SetCaption("Setup");
  auto* other = Add<TButton>("Button2", 10, 50, 75, 25);
  other->SetCaption("Exit");
  other->SetFocus();
  Settle();
  // Button1 covers 10,10 to 84,34: 84,34 is its bottom-right pixel, and 12,20 is on its face.
  const TShot before = Grab(FormWindow());
  // Unfocused: white top-left edge, black bottom-right edge, grey face, black caption.
  EXPECT_EQ(before.Pixel(10, 10), White);
  EXPECT_EQ(before.Pixel(84, 34), Black);
  EXPECT_EQ(before.Pixel(12, 20), PageGrey);
  // A count of more than 50 black pixels needs both the black edge and the caption; either one
  // alone is expected to fall short.
  EXPECT_GT(before.Count({10, 10, 85, 35}, Black), 30 + 20) << "the edge and the caption";
  EXPECT_EQ(before.Pixel(14, 14), PageGrey) << "no focus rectangle";

  button->SetFocus();
  Settle();
  const TShot after = Grab(FormWindow());
  // Once focused, the top-left corner, which was white before, is covered by a black frame.
  EXPECT_EQ(after.Pixel(10, 10), Black) << "the focus frame";
  EXPECT_EQ(after.Pixel(14, 14), Black) << "the dotted rectangle";
  // The rectangle alternates, so the pixel right next to a black one at 14,14 is the grey of the
  // face.
  EXPECT_EQ(after.Pixel(15, 14), PageGrey) << "dotted: every other pixel";
  EXPECT_EQ(after.Pixel(10, 50), White) << "the other button lost its frame";
}

TEST_F(FltkBackendTest, ButtonFreedByItsOwnClickIsGoneCleanly) {
  auto* button = Add<TButton>("Button1", 10, 10, 75, 25);
  button->OnClick = TNotifyEvent(&Log, &FreeSenderMethod);
  Settle();
  // The click handler deletes the button during its own click. The settle afterwards must neither
  // crash nor leave anything painted.
  ClickControl(*button);
  Settle();
  ASSERT_EQ(Log.Senders.size(), 1u);
  EXPECT_EQ(Form->ControlCount(), 0);
  EXPECT_EQ(Grab(FormWindow()).Count({10, 10, 85, 35}, Black), 0) << "nothing of it is drawn";
}

TEST_F(FltkBackendTest, CloseBoxClosesTheFormAndEscapeDoesNot) {
  // Escape alone must not start closing the form. Only the window manager's close request, sent by
  // CloseWindow, does.
  SendKey(FormWindow(), XK_Escape);
  EXPECT_FALSE(Form->Closing());
  CloseWindow(FormWindow());
  EXPECT_TRUE(Form->Closing());
}

// --- Text -------------------------------------------------------------------------------------

TEST_F(FltkBackendTest, TextIsDrawnWithoutAntialiasing) {
  auto* label = Add<TLabel>("Label1", 10, 10, 200, 40);
  label->SetCaption("Quick brown fox and co.");
  label->Font().SetName("Arial");
  label->Font().SetHeight(-15);
  auto* bold = Add<TLabel>("Label2", 10, 60, 200, 40);
  bold->SetCaption("Bold serif text");
  bold->Font().SetName("Times New Roman");
  bold->Font().SetStyle(FontStyleBit(fsBold));
  Settle();
  const TShot shot = Grab(FormWindow());
  // Each box counts the page colour and the text colour. Any smoothing would add grey shades,
  // making more than two colours.
  for (const TRect& box : {TRect{10, 10, 210, 50}, TRect{10, 60, 210, 100}}) {
    const std::vector<uint32_t> colours = shot.Colours(box);
    EXPECT_EQ(colours.size(), 2u) << "only the page and the text";
    EXPECT_GT(shot.Count(box, Black), 60);
  }
}

TEST_F(FltkBackendTest, ReadOnlyMemoSelectsAndCopiesButTakesNoKeys) {
  auto* memo = Add<TMemo>("Memo1", 10, 10, 200, 100);
  memo->SetReadOnly(true);
  memo->SetScrollBars(ssVertical);
  memo->Lines().SetText("first line\nsecond line");
  Settle();
  memo->SetFocus();
  Settle();
  auto* widget = dynamic_cast<TMemoWidget*>(FltkWidgetOf(*memo));
  ASSERT_NE(widget, nullptr);
  // The memo is read-only, so typing, deleting, Return and Ctrl+V must leave its text as it was.
  for (KeySym key : {XK_x, XK_BackSpace, XK_Delete, XK_Return}) SendKey(FormWindow(), key);
  SendKey(FormWindow(), XK_v, ControlMask);
  EXPECT_EQ(widget->Text(), "first line\nsecond line");

  // Read-only does not stop the memo from keeping the focus, which Ctrl+A and Ctrl+C below need.
  EXPECT_EQ(WidgetSet()->FocusedControl(), memo);
  SendKey(FormWindow(), XK_a, ControlMask);
  EXPECT_TRUE(widget->buffer()->selected());
  SendKey(FormWindow(), XK_c, ControlMask);
  // Ctrl+A selects both lines, so the copy carries the whole text, line break included.
  EXPECT_EQ(Clipboard().AsText(), "first line\nsecond line");
  EXPECT_GT(Grab(FormWindow()).Count({12, 12, 208, 108}, White), 1000) << "a white text area";
}

// --- The message box --------------------------------------------------------------------------

TEST_F(FltkBackendTest, MessageBoxShowsItsTextCaptionAndStopIconInTheFormsLook) {
  const std::string text = "Cannot create file /home/user/Tavrix/tavrix.exe.";
  bool inspected = false;
  // MessageBox does not return until the box is closed, so this callback runs in the loop that
  // MessageBox runs while it waits. It inspects the box and then closes it with Return.
  Later([&] {
    const std::vector<Fl_Window*> boxes = OtherWindows();
    ASSERT_EQ(boxes.size(), 1u);
    Fl_Window& box = *boxes[0];
    EXPECT_STREQ(box.label(), "tavrix-setup");
    EXPECT_TRUE(box.modal());
    const TShot shot = Grab(box);
    EXPECT_EQ(shot.Pixel(2, 2), PageGrey);
    // The icon is looked for in the top-left 60 x 60 area; the text is looked for from x = 56
    // rightwards.
    EXPECT_GT(shot.Count({0, 0, 60, 60}, 0xFF0000), 200) << "the red stop sign";
    EXPECT_GT(shot.Count({56, 0, shot.Width(), 50}, Black), 100) << "the text";
    const std::vector<uint32_t> textColours = shot.Colours({56, 8, shot.Width() - 8, 40});
    EXPECT_EQ(textColours.size(), 2u) << "black on grey, without antialiasing";
    inspected = true;
    SendKey(box, XK_Return);
  });
  // Return on an OK box gives 1.
  EXPECT_EQ(WidgetSet()->MessageBox(text, "tavrix-setup", MB_OK | MB_ICONSTOP), 1);
  EXPECT_TRUE(inspected);
  EXPECT_TRUE(OtherWindows().empty());
}

TEST_F(FltkBackendTest, MessageBoxClosesWithEscapeAndWrapsLongLines) {
  std::string text;
  // 40 words of five characters each: 200 characters, too wide for one line within the width limit
  // checked below, so the box must wrap the text rather than widen.
  for (int i = 0; i < 40; ++i) text += "word ";
  int width = 0;
  Later([&] {
    const std::vector<Fl_Window*> boxes = OtherWindows();
    ASSERT_EQ(boxes.size(), 1u);
    width = boxes[0]->w();
    // Escape closes an OK box with the same result, 1, as Return.
    SendKey(*boxes[0], XK_Escape);
  });
  EXPECT_EQ(WidgetSet()->MessageBox(text, "caption", MB_OK), 1);
  EXPECT_GT(width, 100);
  EXPECT_LE(width, 400 + 2 * 12 + 40 + 12);
}

}  // namespace
