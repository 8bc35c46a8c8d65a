// The hyperlink label on the FLTK backend in a virtual X server of its own (for the clipboard,
// the menu and the cursor): what a new one looks like, what a click opens, the colours while the
// left button is held, the Copy item, its cursor and its menu's life. The shell is watched,
// never asked.
#include "UrlLabel.h"

#include <gtest/gtest.h>

#include "FltkTestSupport.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Clipbrd.h"
#include "CursorImage.h"
#include "Forms.h"
#include "ObjectText.h"
#include "ProgramResources.h"
#include "Resources.h"
#include "Shell.h"

namespace {

using namespace FltkTest;

// The test environment is registered during static initialisation, before any test runs; gtest
// takes ownership of it.
const auto* const GFltkEnvironment = ::testing::AddGlobalTestEnvironment(new TFltkTestEnvironment);

// Counts OnClick calls.
struct TClickLog : TObject {
  int Clicks = 0;
  void LabelClick(TObject* /*sender*/) { ++Clicks; }
};
const TMethodInfo LabelClickMethod = TAVRIX_METHOD(TClickLog, LabelClick);

// Watches components of other owners and records each one that is destroyed.
class TWatcher : public TComponent {
 public:
  TWatcher() : TComponent(nullptr) {}
  std::vector<TComponent*> Gone;
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Only removals are kept, so Gone lists every watched component that was freed.
    if (operation == TOperation::opRemove) Gone.push_back(component);
  }
};

struct TShellRequest {
  std::string Verb;
  std::string File;
  TColor FontColor;  // the label's font colour while the shell was asked
};

struct TShownMenu {
  TPopupMenu* Menu;
  int32_t X;
  int32_t Y;
};

class UrlLabelTest : public ::testing::Test {
 protected:
  // Every shell call is recorded instead of run. The font colour of Watched is captured at the
  // moment of the call, or -1 when no label is watched.
  UrlLabelTest() {
    InitApplicationObjects();
    RegisterProgramResources();
    SetShellExecuteHook([this](const std::string& verb, const std::string& file) {
      Requests.push_back({verb, file, Watched ? Watched->Font().Color() : TColor(-1)});
    });
  }
  // The hooks are cleared before the application objects go, so no callback reaches this fixture
  // during teardown.
  ~UrlLabelTest() override {
    SetPopupMenuHook(nullptr);
    SetShellExecuteHook(nullptr);
    DoneApplicationObjects();
    ClearResources();
  }

  // A shown form with one label on it, at (20, 20).
  TUrlLabel* LabelOnForm() {
    // Application owns the form, so the form is freed with the application objects in the
    // destructor.
    Form = new TForm(Application);
    Form->SetBounds(40, 30, 300, 200);
    auto* label = new TUrlLabel(Form);
    label->SetParent(Form);
    // AutoSize is off so the caption cannot resize the label away from the 120 by 16 bounds the
    // pointer positions rely on.
    label->SetAutoSize(false);
    label->SetBounds(20, 20, 120, 16);
    label->SetCaption("Home page");
    label->SetURL("http://home.example/");
    Form->Show();
    Settle();
    // Watched is set last, after Settle, so shell calls made while showing the form record no
    // label colour.
    Watched = label;
    return label;
  }

  Fl_Window& FormWindow() const { return *WindowOf(*Form); }

  std::vector<TShellRequest> Requests;
  TUrlLabel* Watched = nullptr;
  TForm* Form = nullptr;
};

TEST_F(UrlLabelTest, NewLabelIsBlueAndUnderlinedWithTheHandCursorAndAMenuOfItsOwn) {
  TUrlLabel label(nullptr);
  EXPECT_EQ(label.Font().Color(), clBlue);
  // The same blue, checked as its number.
  EXPECT_EQ(label.Font().Color(), 0xFF0000);
  EXPECT_EQ(label.Font().Style(), FontStyleBit(fsUnderline)) << "underlined and nothing else";
  // The slot in which every new label registers the hand shape, as a later test shows.
  EXPECT_EQ(label.Cursor(), 5);
  // The same value as clPurple, which the press tests expect while the button is held.
  EXPECT_EQ(label.ActiveColor(), 0x800080);
  EXPECT_EQ(label.URL(), "");
  // What a label is, unchanged.
  EXPECT_TRUE(label.AutoSize());
  EXPECT_TRUE(label.ShowAccelChar());
  EXPECT_FALSE(label.Transparent());

  TPopupMenu* menu = label.PopupMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Owner(), &label);
  ASSERT_EQ(menu->Items().Count(), 1);
  TMenuItem* copy = menu->Items().Items(0);
  EXPECT_EQ(copy->Caption(), "Copy");
  EXPECT_EQ(copy->Owner(), menu);
  EXPECT_TRUE(copy->OnClick);
}

TEST_F(UrlLabelTest, ClassIsRegisteredAndPublishesUrlAndActiveColorAfterTheLabels) {
  const TClassInfo* info = GetClass("TUrlLabel");
  ASSERT_EQ(info, &TUrlLabel::StaticClassInfo());
  EXPECT_TRUE(info->InheritsFrom(TLabel::StaticClassInfo()));
  std::unique_ptr<TComponent> made(info->Create(nullptr));
  EXPECT_NE(dynamic_cast<TUrlLabel*>(made.get()), nullptr);

  // The label's own properties come after all inherited ones, so the last two entries are the ones
  // to check.
  std::vector<const TPropInfo*> props = info->AllProps();
  ASSERT_GE(props.size(), 2u);
  EXPECT_EQ(props[props.size() - 2]->Name, "URL");
  EXPECT_EQ(props[props.size() - 2]->Kind, TPropKind::String);
  EXPECT_EQ(props.back()->Name, "ActiveColor");
  // A default lets streaming leave ActiveColor out while it equals that default, as the
  // description test shows.
  EXPECT_EQ(props.back()->Default, std::optional<int64_t>(0x800080));
}

TEST_F(UrlLabelTest, ClickOpensTheUrlOrElseTheCaptionAndNothingWhenBothAreBlank) {
  // In each case, opened is the address the shell gets, or nullopt for no request. Characters 0x00
  // to 0x20 count as blank, while DEL and 0xA0 do not, and a non-blank URL is passed on with its
  // blanks intact.
  const struct {
    const char* what;
    std::string url;
    std::string caption;
    std::optional<std::string> opened;
  } cases[] = {
      {"the URL", "http://a.example/", "Caption", "http://a.example/"},
      {"blanks kept", "  http://a.example/\t", "Caption", "  http://a.example/\t"},
      {"empty URL", "", "http://b.example/", "http://b.example/"},
      {"URL of blanks and controls", " \t\r\n\x01\x1f", "http://b.example/", "http://b.example/"},
      {"caption opened as it is", "", " b.example ", " b.example "},
      {"both blank", " ", "\x20\x0a", std::nullopt},
      {"both empty", "", "", std::nullopt},
      {"a zero character is blank too", std::string("\0", 1), "", std::nullopt},
      {"DEL is not blank", "\x7f", "Caption", "\x7f"},
      {"high characters are not blank", "\xA0", "Caption", "\xA0"},
  };
  for (const auto& c : cases) {
    TUrlLabel label(nullptr);
    TClickLog log;
    label.OnClick = TNotifyEvent(&log, &LabelClickMethod);
    label.SetURL(c.url);
    label.SetCaption(c.caption);
    // Cleared just before Click, so only the request made by this click is counted.
    Requests.clear();
    label.Click();
    EXPECT_EQ(log.Clicks, 1) << c.what << ": OnClick fires in every case";
    if (!c.opened) {
      EXPECT_TRUE(Requests.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(Requests.size(), 1u) << c.what;
    EXPECT_EQ(Requests[0].Verb, "open") << c.what;
    EXPECT_EQ(Requests[0].File, *c.opened) << c.what;
  }
}

TEST_F(UrlLabelTest, LeftButtonShowsActiveColorWhileHeldAndGivesTheColourBackOnRelease) {
  // With the label 120 wide, x = 120 and x = -1 are just outside it. Only a left press changes the
  // colour, and only a left release inside opens.
  const struct {
    const char* what;
    TMouseButton button;
    int32_t releaseX;
    TColor whileHeld;
    bool opens;
  } cases[] = {
      {"left, released inside", mbLeft, 5, clPurple, true},
      {"left, released to the right of it", mbLeft, 120, clPurple, false},
      {"left, released to the left of it", mbLeft, -1, clPurple, false},
      {"right", mbRight, 5, clNavy, false},
      {"middle", mbMiddle, 5, clNavy, false},
  };
  for (const auto& c : cases) {
    TUrlLabel label(nullptr);
    label.SetAutoSize(false);
    label.SetBounds(0, 0, 120, 16);
    label.SetURL("http://a.example/");
    // Set before the press, because the colour that comes back on release is the one in place at
    // the press.
    label.Font().SetColor(clNavy);  // the colour to come back is the one at the press
    Watched = &label;
    Requests.clear();
    label.MousePressed(c.button, 0, 5, 5, false);
    EXPECT_EQ(label.Font().Color(), c.whileHeld) << c.what;
    label.MouseReleased(c.button, 0, c.releaseX, 5);
    EXPECT_EQ(label.Font().Color(), clNavy) << c.what;
    if (c.opens) {
      ASSERT_EQ(Requests.size(), 1u) << c.what;
      EXPECT_EQ(Requests[0].FontColor, clPurple) << c.what << ": still active while opening";
    } else {
      EXPECT_TRUE(Requests.empty()) << c.what;
    }
    // The label is local to this iteration, so it is unwatched before the next one.
    Watched = nullptr;
  }
}

TEST_F(UrlLabelTest, LeftReleaseWithoutAPressGivesBlackTheColourRememberedFirst) {
  TUrlLabel label(nullptr);
  label.MouseUp(mbLeft, 0, -5, -5);
  // Without a press no colour was remembered, so the release restores black.
  EXPECT_EQ(label.Font().Color(), clBlack);
}

TEST_F(UrlLabelTest, ActiveColorAssignedWhileTheButtonIsUpShowsOnlyAtTheNextPress) {
  TUrlLabel label(nullptr);
  label.SetActiveColor(clRed);
  EXPECT_EQ(label.Font().Color(), clBlue);
  label.MouseDown(mbLeft, 0, 1, 1);
  EXPECT_EQ(label.Font().Color(), clRed);
  label.SetActiveColor(clGreen);  // while held: the caption keeps the colour of the press
  EXPECT_EQ(label.Font().Color(), clRed);
  label.MouseUp(mbLeft, 0, -1, -1);
  EXPECT_EQ(label.Font().Color(), clBlue);
}

TEST_F(UrlLabelTest, LeftClickOnTheFormOpensTheUrlInActiveColour) {
  TUrlLabel* label = LabelOnForm();
  Fl_Window& window = FormWindow();

  // The point (30, 25) lies inside the label's 20..140 by 20..36 area on the form.
  SendButton(window, 30, 25, LeftButton, true);
  EXPECT_EQ(label->Font().Color(), clPurple);
  SendButton(window, 30, 25, LeftButton, false);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Verb, "open");
  EXPECT_EQ(Requests[0].File, "http://home.example/");
  EXPECT_EQ(Requests[0].FontColor, clPurple);
  EXPECT_EQ(label->Font().Color(), clBlue);

  // Pressed on the label, released off it: no click, the colour comes back all the same.
  Click(window, 30, 25, 250, 150, LeftButton);
  EXPECT_EQ(Requests.size(), 1u);
  EXPECT_EQ(label->Font().Color(), clBlue);
}

TEST_F(UrlLabelTest, DoubleClickOpensTheUrlOnceAndShowsActiveColourOnBothPresses) {
  TUrlLabel* label = LabelOnForm();
  TClickLog log;
  label->OnDblClick = TNotifyEvent(&log, &LabelClickMethod);
  Fl_Window& window = FormWindow();

  Click(window, 30, 25);
  // The final flag marks this as the second press of a double click.
  SendButton(window, 30, 25, LeftButton, true, true);
  EXPECT_EQ(label->Font().Color(), clPurple) << "the second press is a press all the same";
  EXPECT_EQ(log.Clicks, 1) << "OnDblClick";
  SendButton(window, 30, 25, LeftButton, false);
  EXPECT_EQ(label->Font().Color(), clBlue);
  ASSERT_EQ(Requests.size(), 1u) << "the second release is no click";
  EXPECT_EQ(Requests[0].File, "http://home.example/");

  // The press after a double click is a single one again, and opens the address once more.
  SendButton(window, 30, 25, LeftButton, true, true);
  SendButton(window, 30, 25, LeftButton, false);
  EXPECT_EQ(Requests.size(), 2u);
}

TEST_F(UrlLabelTest, RightClickBringsUpCopyWhichPutsTheCaptionOnTheClipboard) {
  TUrlLabel* label = LabelOnForm();
  Fl_Window& window = FormWindow();
  // The clipboard is seeded so the test proves that Copy replaced it.
  Clipboard().SetAsText("before");

  SendButton(window, 30, 25, RightButton, true);
  EXPECT_EQ(label->Font().Color(), clBlue) << "a right press changes no colour";
  SendButton(window, 30, 25, RightButton, false);
  EXPECT_EQ(label->Font().Color(), clBlue);
  // The menu is not shown synchronously in the release handler, so no window exists yet.
  EXPECT_TRUE(OtherWindows().empty()) << "the menu comes up from the event loop";

  bool chosen = false;
  // Runs from the event loop while the menu is up, because the menu blocks until it is closed.
  Later([&] {
    const std::vector<Fl_Window*> menus = OtherWindows();
    ASSERT_EQ(menus.size(), 1u);
    int x = 0, y = 0;
    Window child = None;
    // The window point is translated to root coordinates, so the menu's top left can be compared
    // with the click.
    XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), 30, 25,
                          &x, &y, &child);
    EXPECT_EQ(menus[0]->x(), x);
    EXPECT_EQ(menus[0]->y(), y);
    // The one entry, then nothing more below it.
    SendKey(*menus[0], XK_Down);
    SendKey(*menus[0], XK_Return);
    chosen = true;
  });
  // The wait ends only after the key was sent and the menu window has gone.
  EXPECT_TRUE(WaitUntil([&] { return chosen && OtherWindows().empty(); }));
  EXPECT_TRUE(Requests.empty());
  EXPECT_EQ(Clipboard().AsText(), "Home page") << "the caption, not the URL";
  // The text must also reach the X selection that other clients read, not only the in-process
  // clipboard.
  EXPECT_EQ(ClipboardOfOtherProgram(), "Home page");
}

TEST_F(UrlLabelTest, RightReleaseAsksForTheLabelsOwnMenuAtTheScreenPoint) {
  TUrlLabel* label = LabelOnForm();
  Fl_Window& window = FormWindow();
  std::vector<TShownMenu> shown;
  // The hook stands in for showing the menu, so no menu window is ever created.
  SetPopupMenuHook([&shown](TPopupMenu& menu, int32_t x, int32_t y) {
    shown.push_back({&menu, x, y});
  });
  Click(window, 25, 30, RightButton);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Menu, label->PopupMenu());
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), 25, 30, &x,
                        &y, &child);
  EXPECT_EQ(shown[0].X, x);
  EXPECT_EQ(shown[0].Y, y);
  EXPECT_EQ(label->PopupMenu()->PopupComponent(), label);
  Settle();
  // With the hook in place, settling brings up no menu window.
  EXPECT_TRUE(OtherWindows().empty());
}

TEST_F(UrlLabelTest, DestroyingTheLabelFreesItsMenuAndTheMenusItem) {
  TWatcher watcher;
  auto* label = new TUrlLabel(nullptr);
  TPopupMenu* menu = label->PopupMenu();
  TMenuItem* copy = menu->Items().Items(0);
  // FreeNotification makes the watcher receive opRemove when these components are freed.
  menu->FreeNotification(&watcher);
  copy->FreeNotification(&watcher);
  delete label;
  // Each component is reported exactly once, so both are freed and neither is freed twice.
  EXPECT_EQ(std::count(watcher.Gone.begin(), watcher.Gone.end(), menu), 1);
  EXPECT_EQ(std::count(watcher.Gone.begin(), watcher.Gone.end(), copy), 1);
}

TEST_F(UrlLabelTest, EveryNewLabelRegistersTheHandAsCursorFive) {
  // Slot 5 is seeded with other text, so the check below proves that constructing a label
  // overwrites it.
  Screen->SetCursorShape(5, "something else");
  TUrlLabel label(nullptr);
  const std::string* shape = Screen->CursorShape(5);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(*shape, std::string(HandCursorResource()));
}

TEST_F(UrlLabelTest, HandCursorIsShownOverTheLabelWithItsHotSpotOnTheFingertip) {
  LabelOnForm();
  MovePointer(FormWindow(), 30, 25);
  const TCursorShot cursor = ShownCursor();
  ASSERT_EQ(cursor.Width, 32);
  ASSERT_EQ(cursor.Height, 32);
  EXPECT_EQ(cursor.HotX, 5);
  EXPECT_EQ(cursor.HotY, 0);
  EXPECT_EQ(cursor.Pixel(5, 0), 0xFF000000u) << "the fingertip's outline is black and opaque";
  EXPECT_EQ(cursor.Pixel(5, 2), 0xFFFFFFFFu) << "the finger is white";
  EXPECT_EQ(cursor.Pixel(31, 31) >> 24, 0u) << "the corner is transparent";
}

TEST_F(UrlLabelTest, MissingHandResourceLeavesCursorFiveWithoutEntry) {
  // With the resources cleared before the label is made, the label has no hand shape to register.
  ClearResources();
  TUrlLabel* label = LabelOnForm();
  EXPECT_EQ(label->Cursor(), 5);
  EXPECT_EQ(Screen->CursorShape(5), nullptr);
  MovePointer(FormWindow(), 30, 25);
  const TCursorShot shown = ShownCursor();
  // The shown cursor is compared with X's standard left pointer.
  EXPECT_EQ(shown, FontCursorShot(FormWindow(), XC_left_ptr)) << "the default arrow";
}

// A form description of a label that stores its own cursor, font and the reference to its own
// menu, as a designer writes it.
const char* const Description = R"(object Form1: TForm
  object UrlLabel1: TUrlLabel
    Left = 240
    Top = 88
    Width = 138
    Height = 13
    Cursor = crHandPoint
    Caption = 'http://home.example/'
    Font.Color = clNavy
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentFont = False
    PopupMenu = UrlLabel1.
    URL = 'http://home.example/'
  end
end
)";

TEST_F(UrlLabelTest, DescriptionReplacesTheDefaultsButNotTheOwnMenu) {
  TMemoryStream text, binary;
  text.WriteBuffer(Description, static_cast<int32_t>(std::strlen(Description)));
  text.SetPosition(0);
  // The text form is converted to binary first, because ReadComponentFromStream reads only the
  // binary form.
  ObjectTextToBinary(text, binary);
  binary.SetPosition(0);
  auto form = std::make_unique<TForm>(nullptr);
  ReadComponentFromStream(binary, form.get());
  auto* label = dynamic_cast<TUrlLabel*>(form->FindComponent("UrlLabel1"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Cursor(), crHandPoint);
  EXPECT_EQ(label->Font().Color(), clNavy);
  // "Font.Style = []" clears the underline that a new label has.
  EXPECT_EQ(label->Font().Style(), 0);
  EXPECT_EQ(label->URL(), "http://home.example/");
  EXPECT_EQ(label->ActiveColor(), clPurple);
  // "UrlLabel1." names no component that reading can find, and the label keeps the menu it made
  // itself.
  ASSERT_NE(label->PopupMenu(), nullptr) << "the unresolved reference keeps the own menu";
  EXPECT_EQ(label->PopupMenu()->Owner(), label);

  // Written back, the own menu is named by the label's name and a full stop, and the default
  // active colour is left out.
  TMemoryStream written, back;
  WriteComponentToStream(written, form.get());
  written.SetPosition(0);
  ObjectBinaryToText(written, back);
  const std::string out(reinterpret_cast<const char*>(back.Memory()),
                        static_cast<std::size_t>(back.Size()));
  EXPECT_NE(out.find("PopupMenu = UrlLabel1.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("URL = 'http://home.example/'"), std::string::npos) << out;
  // Left out because it still equals its declared default.
  EXPECT_EQ(out.find("ActiveColor"), std::string::npos) << out;
  label->SetActiveColor(clRed);
  TMemoryStream written2, back2;
  WriteComponentToStream(written2, form.get());
  written2.SetPosition(0);
  ObjectBinaryToText(written2, back2);
  const std::string out2(reinterpret_cast<const char*>(back2.Memory()),
                         static_cast<std::size_t>(back2.Size()));
  // Once it differs from the default, ActiveColor is written, by its colour name.
  EXPECT_NE(out2.find("ActiveColor = clRed"), std::string::npos) << out2;
}

}  // namespace
