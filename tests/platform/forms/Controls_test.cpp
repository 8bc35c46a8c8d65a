// The mouse notifications of a control: the order in which presses, double-click presses and
// releases from the backend fire OnMouseDown, OnClick, OnDblClick and OnMouseUp, and the binding
// of these events by name from a form description. Where Tab takes the focus.
#include "Controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ExtCtrls.h"
#include "Forms.h"
#include "ObjectText.h"
#include "StdCtrls.h"

namespace {

// The button value is used directly as an index into the three letters, in the order L, R, M.
std::string ButtonName(TMouseButton button) {
  static const char* const Names[] = {"L", "R", "M"};
  return Names[button];
}

// Shift bits other than the buttons', as letters.
std::string ShiftText(TShiftState shift) {
  std::string text;
  if (shift & ssShift) text += " shift";
  // Only these two bits are written. The button bits such as ssLeft are left out, so a move with
  // ssShift | ssLeft reads "move shift".
  if (shift & ssDouble) text += " double";
  return text;
}

// A form class whose published handlers record every event they get, with its arguments.
class TEventForm : public TForm {
  TAVRIX_CLASS(TEventForm)

 public:
  explicit TEventForm(TComponent* owner) : TForm(owner) {}
  TLabel* Label1 = nullptr;
  std::vector<std::string> Events;

  void LabelClick(TObject* /*sender*/) { Events.push_back("click"); }
  void LabelDblClick(TObject* /*sender*/) { Events.push_back("dblclick"); }
  void LabelMouseDown(TObject* /*sender*/, TMouseButton button, TShiftState shift, int32_t x,
                      int32_t y) {
    Events.push_back("down " + ButtonName(button) + ShiftText(shift) + " at " + std::to_string(x) +
                     "," + std::to_string(y));
  }
  void LabelMouseUp(TObject* /*sender*/, TMouseButton button, TShiftState shift, int32_t x,
                    int32_t y) {
    Events.push_back("up " + ButtonName(button) + ShiftText(shift) + " at " + std::to_string(x) +
                     "," + std::to_string(y));
  }
  void LabelMouseMove(TObject* /*sender*/, TShiftState shift, int32_t x, int32_t y) {
    Events.push_back("move" + ShiftText(shift) + " at " + std::to_string(x) + "," +
                     std::to_string(y));
  }
};

// The class name, the base class's info, the factory used to create the form while reading, the
// published Label1 field and the five handlers. A description binds an event by looking up a
// handler's name in this list, so a handler missing from it cannot be bound.
const TClassInfo& TEventForm::StaticClassInfo() {
  static const TClassInfo info{
      "TEventForm",
      &TForm::StaticClassInfo(),
      [](TComponent* owner) -> TComponent* { return new TEventForm(owner); },
      {},
      {TAVRIX_FIELD(TEventForm, Label1)},
      {TAVRIX_METHOD(TEventForm, LabelClick), TAVRIX_METHOD(TEventForm, LabelDblClick),
       TAVRIX_METHOD(TEventForm, LabelMouseDown), TAVRIX_METHOD(TEventForm, LabelMouseUp),
       TAVRIX_METHOD(TEventForm, LabelMouseMove)}};
  return info;
}

// Reads a description in text form into form.
void ReadText(const char* description, TComponent& form) {
  TMemoryStream text, binary;
  // Written without the terminating NUL. Each stream is rewound before it is read, because writing
  // leaves the position at the end.
  text.WriteBuffer(description, static_cast<int32_t>(std::strlen(description)));
  text.SetPosition(0);
  ObjectTextToBinary(text, binary);
  binary.SetPosition(0);
  // Reads into the existing form instead of creating a new one. This is expected to fill Label1
  // through the published field, and the tests check that it is not null.
  ReadComponentFromStream(binary, &form);
}

// A label of 100 x 20 whose every mouse event is bound to the form's handlers.
const char* const BoundLabel = R"(object EventForm1: TEventForm
  object Label1: TLabel
    Left = 10
    Top = 10
    Width = 100
    Height = 20
    AutoSize = False
    Caption = 'Home page'
    OnClick = LabelClick
    OnDblClick = LabelDblClick
    OnMouseDown = LabelMouseDown
    OnMouseMove = LabelMouseMove
    OnMouseUp = LabelMouseUp
  end
end
)";

// One call from the backend.
struct TStep {
  // Only the presses use the button, and the fields after What have defaults, so most steps name
  // just their kind.
  enum { Press, DoublePress, Release, Move } What;
  TMouseButton Button = mbLeft;
  int32_t X = 5;
  TShiftState Shift = 0;
};
constexpr TStep Press{TStep::Press};
constexpr TStep DoublePress{TStep::DoublePress};
constexpr TStep Release{TStep::Release};
// The label is 100 wide, so x from 0 to 99 is on it and 100 is the first point off it.
constexpr TStep ReleaseOutside{TStep::Release, mbLeft, 100};  // x = Width: just off the label
constexpr TStep RightPress{TStep::Press, mbRight};
constexpr TStep RightDoublePress{TStep::DoublePress, mbRight};
constexpr TStep RightRelease{TStep::Release, mbRight};

// Y is always 7. DoublePress is an ordinary press with the last argument set to true, which is
// expected to add ssDouble to the shift passed to OnMouseDown.
void Perform(TControl& control, const TStep& step) {
  switch (step.What) {
    case TStep::Press:
    case TStep::DoublePress:
      control.MousePressed(step.Button, step.Shift, step.X, 7, step.What == TStep::DoublePress);
      break;
    case TStep::Release:
      control.MouseReleased(step.Button, step.Shift, step.X, 7);
      break;
    case TStep::Move:
      control.MouseMove(step.Shift, step.X, 7);
      break;
  }
}

TEST(ControlMouseTest, PressesAndReleasesFireTheirEventsInThePlatformsOrder) {
  const struct {
    const char* what;
    std::vector<TStep> steps;
    std::vector<std::string> events;
  } cases[] = {
      {"a click", {Press, Release}, {"down L at 5,7", "click", "up L at 5,7"}},
      {"released off the label: no click",
       {Press, ReleaseOutside},
       {"down L at 5,7", "up L at 100,7"}},
      {"a double click: its second press is no click",
       {Press, Release, DoublePress, Release},
       {"down L at 5,7", "click", "up L at 5,7", "dblclick", "down L double at 5,7",
        "up L at 5,7"}},
      {"a triple click: a double click, then a click",
       {Press, Release, DoublePress, Release, Press, Release},
       {"down L at 5,7", "click", "up L at 5,7", "dblclick", "down L double at 5,7", "up L at 5,7",
        "down L at 5,7", "click", "up L at 5,7"}},
      {"a double click released off the label",
       {Press, Release, DoublePress, ReleaseOutside},
       {"down L at 5,7", "click", "up L at 5,7", "dblclick", "down L double at 5,7",
        "up L at 100,7"}},
      {"a release without a press clicks nothing", {Release}, {"up L at 5,7"}},
      {"the right button never clicks",
       {RightPress, RightRelease, RightDoublePress, RightRelease},
       {"down R at 5,7", "up R at 5,7", "down R double at 5,7", "up R at 5,7"}},
      {"a right press does not cancel the left click",
       {Press, RightPress, RightRelease, Release},
       {"down L at 5,7", "down R at 5,7", "up R at 5,7", "click", "up L at 5,7"}},
      {"keys held are passed on",
       {{TStep::Press, mbLeft, 5, ssShift}, {TStep::Move, mbLeft, 6, ssShift | ssLeft}},
       {"down L shift at 5,7", "move shift at 6,7"}},
  };
  for (const auto& c : cases) {
    // A fresh form and label for each case, so the click state left by one case cannot reach the
    // next.
    TEventForm form(nullptr);
    ReadText(BoundLabel, form);
    ASSERT_NE(form.Label1, nullptr);
    for (const TStep& step : c.steps) Perform(*form.Label1, step);
    EXPECT_EQ(form.Events, c.events) << c.what;
  }
}

TEST(ControlMouseTest, DescriptionBindsTheMouseEventsByNameAndWritesThemBack) {
  TEventForm form(nullptr);
  ReadText(BoundLabel, form);
  ASSERT_NE(form.Label1, nullptr);
  EXPECT_TRUE(form.Label1->OnDblClick);
  EXPECT_TRUE(form.Label1->OnMouseDown);
  EXPECT_TRUE(form.Label1->OnMouseMove);
  EXPECT_TRUE(form.Label1->OnMouseUp);

  TMemoryStream written, text;
  // The form is written to binary and converted back to text. Each binding must come out as "Event
  // = HandlerName" on a line of its own.
  WriteComponentToStream(written, &form);
  written.SetPosition(0);
  ObjectBinaryToText(written, text);
  const std::string out(reinterpret_cast<const char*>(text.Memory()),
                        static_cast<std::size_t>(text.Size()));
  for (const char* line : {"OnDblClick = LabelDblClick\n", "OnMouseDown = LabelMouseDown\n",
                           "OnMouseMove = LabelMouseMove\n", "OnMouseUp = LabelMouseUp\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
}

// Each binding names a handler with the wrong parameters, or one that does not exist. Both kinds
// must be refused with the same EReadError message, naming the component and the property.
TEST(ControlMouseTest, HandlerOfOtherParametersIsAnInvalidPropertyValue) {
  const struct {
    const char* binding;
    const char* message;
  } cases[] = {
      {"OnMouseDown = LabelClick", "Error reading Label1.OnMouseDown: Invalid property value"},
      {"OnDblClick = LabelMouseDown", "Error reading Label1.OnDblClick: Invalid property value"},
      {"OnMouseMove = LabelMouseUp", "Error reading Label1.OnMouseMove: Invalid property value"},
      {"OnMouseUp = NoSuchHandler", "Error reading Label1.OnMouseUp: Invalid property value"},
  };
  for (const auto& c : cases) {
    const std::string description = std::string("object EventForm1: TEventForm\n") +
                                    "  object Label1: TLabel\n    " + c.binding + "\n  end\nend\n";
    TEventForm form(nullptr);
    // A description that reads without an error is itself a failure. Only EReadError is caught, so
    // any other exception fails the test too.
    try {
      ReadText(description.c_str(), form);
      ADD_FAILURE() << c.binding << " was accepted";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.binding;
    }
  }
}

TEST(ControlMouseTest, EventOfOtherParametersRefusesTheMethodInCode) {
  // Looked up by name in the class info, just as the reader finds a handler for a binding.
  const TMethodInfo* click = TEventForm::StaticClassInfo().FindMethod("LabelClick");
  const TMethodInfo* down = TEventForm::StaticClassInfo().FindMethod("LabelMouseDown");
  TEventForm form(nullptr);
  EXPECT_NO_THROW(TMouseEvent(&form, down));
  // Construction itself checks the method against the event's parameters, so a mismatch made in
  // code fails just as one made in a description does.
  EXPECT_THROW(TMouseEvent(&form, click), EInvalidOperation);
  EXPECT_THROW(TNotifyEvent(&form, down), EInvalidOperation);
}

// Tab and Shift+Tab go through the controls that take the focus, depth first in tab order and
// round from the last to the first; controls that are disabled or on a hidden page are passed
// over, and a container is no stop of its own.
TEST(TabOrderTest, TabGoesThroughTheControlsThatTakeTheFocusDepthFirstAndRound) {
  TForm form(nullptr);
  // Shown, as a form must be for its controls to take the focus (there is no widget set here).
  form.SetVisible(true);
  const auto button = [&](const char* name, TWinControl* parent, int32_t order) {
    auto* b = new TButton(&form);
    b->SetName(name);
    b->SetParent(parent);
    b->SetTabOrder(order);
    return b;
  };
  const auto page = [&](int32_t order, bool visible) {
    auto* p = new TPage(&form);
    p->SetParent(&form);
    p->SetTabOrder(order);
    p->SetVisible(visible);
    return p;
  };
  // Tab orders: A 0, the shown page 1 (inside it, C 0 and B 1), Disabled 2, E 3, and a hidden page
  // 4. So the forward stops are A, C, B, E, and then round to A.
  TButton* a = button("A", &form, 0);
  TPage* shown = page(1, true);
  TButton* b = button("B", shown, 1);
  TButton* c = button("C", shown, 0);
  TButton* disabled = button("Disabled", &form, 2);
  disabled->SetEnabled(false);
  TButton* e = button("E", &form, 3);
  // The page is hidden, so its button is never a stop, and E stays last even though the page comes
  // after it.
  button("OnHiddenPage", page(4, false), 0);

  const struct {
    const char* what;
    const TWinControl* current;
    bool backwards;
    const TWinControl* next;
  } cases[] = {
      {"nothing focused, Tab: the first", nullptr, false, a},
      {"nothing focused, Shift+Tab: the last", nullptr, true, e},
      {"into the page, to its first in tab order", a, false, c},
      {"within the page", c, false, b},
      {"out of the page, past the disabled one", b, false, e},
      {"from the last round to the first", e, false, a},
      {"from the first back round to the last", a, true, e},
      {"back out of the page", c, true, a},
      {"from a control that is no stop: the first", disabled, false, a},
      {"from the container itself: the first", shown, false, a},
  };
  // Nothing is focused or sent as keys here; each row asks only for the stop that comes after the
  // current control, forwards or backwards.
  for (const auto& row : cases) {
    EXPECT_EQ(form.FindNextTabStop(row.current, row.backwards), row.next) << row.what;
  }

  TForm empty(nullptr);
  // A form without controls has no stop at all, so the result is null even starting from nothing.
  EXPECT_EQ(empty.FindNextTabStop(nullptr, false), nullptr);
  // Asked on the page, the search stays within its children: from B, the last of them, it wraps to
  // C instead of leaving the page.
  EXPECT_EQ(shown->FindNextTabStop(b, false), c) << "within a container alone, round";
}

}  // namespace
