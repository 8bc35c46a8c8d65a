/*
 * Keeps a tree of controls in step with native peers made by the process-wide widget set. TControl
 * stores its geometry, visibility, font, colour and cursor, and reports each change through a
 * virtual *Changed hook. TWinControl overrides those hooks to push the values to its peer, and
 * owns the child list, peer creation and teardown, alignment layout, tab navigation and painting
 * of windowless children. Font and colour flow down the tree: a parent's change reaches every
 * child that still follows it. GuardedCall runs backend callbacks so that no exception escapes
 * into the toolkit.
 */
#include "Controls.h"

#include <algorithm>
#include <cstdio>

#include "Menus.h"

namespace {

// Shared by every control; while it is null, HandleNeeded makes no peer.
TWidgetSet* GWidgetSet = nullptr;

const TIdentMapEntry AlignNames[] = {{alNone, "alNone"},     {alTop, "alTop"},
                                     {alBottom, "alBottom"}, {alLeft, "alLeft"},
                                     {alRight, "alRight"},   {alClient, "alClient"}};

// Shared by the Cursor property's streaming and by CursorIdents.
const TIdentMapEntry CursorNames[] = {
    {crDefault, "crDefault"}, {crArrow, "crArrow"},         {crCross, "crCross"},
    {crIBeam, "crIBeam"},     {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
    {crNo, "crNo"},           {crHandPoint, "crHandPoint"}};

}  // namespace

std::span<const TIdentMapEntry> CursorIdents() { return CursorNames; }

TWidgetSet* WidgetSet() { return GWidgetSet; }
void SetWidgetSet(TWidgetSet* widgetSet) { GWidgetSet = widgetSet; }

// --- TControl ------------------------------------------------------------------------------------

const TClassInfo& TControl::StaticClassInfo() {
  using namespace PropBuilders;
  // Built once, on the first call. Color and Font are stored only while the control does not
  // follow its parent's colour or font (IsColorStored, IsFontStored).
  static const TClassInfo info{
      "TControl",
      &TComponent::StaticClassInfo(),
      nullptr,
      {IntProp("Left", &TControl::Left, &TControl::SetLeft),
       IntProp("Top", &TControl::Top, &TControl::SetTop),
       IntProp("Width", &TControl::Width, &TControl::SetWidth),
       IntProp("Height", &TControl::Height, &TControl::SetHeight),
       IntProp("Cursor", &TControl::Cursor, &TControl::SetCursor)
           .WithIdents(CursorNames)
           .WithDefault(crDefault),
       StrProp("Hint", &TControl::Hint, &TControl::SetHint),
       EnumProp("Align", &TControl::Align, &TControl::SetAlign, AlignNames).WithDefault(alNone),
       StrProp("Caption", &TControl::Caption, &TControl::SetCaption),
       IntProp("Color", &TControl::Color, &TControl::SetColor)
           .WithIdents(ColorIdents())
           .StoredIf(&TControl::IsColorStored),
       BoolProp("Enabled", &TControl::Enabled, &TControl::SetEnabled).WithDefault(1),
       ClassProp("Font", &TControl::FontPtr).StoredIf(&TControl::IsFontStored),
       BoolProp("ParentColor", &TControl::ParentColor, &TControl::SetParentColor).WithDefault(1),
       BoolProp("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).WithDefault(1),
       ComponentProp("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu),
       BoolProp("Visible", &TControl::Visible, &TControl::SetVisible).WithDefault(1),
       EventProp("OnClick", &TControl::OnClick)},
      {},
      {}};
  return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner), FFont(std::make_unique<TFont>()) {
  // Every font change, including one copied from the parent, goes through FontChanged, which
  // decides whether the control stops following its parent's font.
  FFont->OnChange = [this] { FontChanged(); };
}

TControl::~TControl() {
  // Detaching here keeps the parent's child list from holding a pointer to a destroyed control.
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (parent) {
    // Joining a parent applies the parent's font and colour at once when the control follows them.
    parent->InsertControl(this);
    ParentFontChanged();
    ParentColorChanged();
  }
}

void TControl::SetParentComponent(TComponent* parent) {
  // A parent component that is not windowed is ignored, and the control keeps its current parent.
  if (auto* winControl = dynamic_cast<TWinControl*>(parent)) SetParent(winControl);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // An unchanged rectangle returns early, so it causes no repaint and no realignment.
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  // The old place must be repainted too when a windowless control moves.
  Invalidate();
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  BoundsChanged();
  Invalidate();
  // An aligned control that is resized by hand is snapped back into its slot by the parent's
  // layout.
  if (FParent && FAlign != alNone) FParent->AlignControls();
}

void TControl::SetAlign(TAlign value) {
  if (value == FAlign) return;
  FAlign = value;
  if (FParent) FParent->AlignControls();
}

void TControl::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  VisibleChanged();
  // Alignment skips hidden controls, so one that appears takes its place now (a notebook page
  // that was hidden while the notebook was laid out would otherwise stay empty).
  if (FParent && FAlign != alNone) FParent->AlignControls();
}

void TControl::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  EnabledChanged();
}

void TControl::SetCaption(const std::string& value) {
  if (value == FText) return;
  FText = value;
  TextChanged();
}

void TControl::FontChanged() {
  // Example: a parent's font changes, and each child's ParentFontChanged assigns it with
  // FTakingParentFont set, so the child's ParentFont stays true and the change cascades to
  // grandchildren. A direct edit of the font clears ParentFont instead.
  if (!FTakingParentFont) FParentFont = false;
  Invalidate();
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    for (int i = 0; i < self->ControlCount(); ++i) self->Controls(i)->ParentFontChanged();
  }
}

void TControl::SetParentFont(bool value) {
  if (value == FParentFont) return;
  FParentFont = value;
  if (value) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // The flag marks the coming font change as inherited, and it is reset on a throw as well, so a
  // later direct edit still detaches the font.
  FTakingParentFont = true;
  try {
    FFont->Assign(FParent->Font());
  } catch (...) {
    FTakingParentFont = false;
    throw;
  }
  FTakingParentFont = false;
}

void TControl::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  // An explicit colour stops the control from following its parent's colour.
  FParentColor = false;
  ColorChanged();
}

void TControl::SetParentColor(bool value) {
  if (value == FParentColor) return;
  FParentColor = value;
  if (value) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  // A colour already equal to the parent's is skipped, so no repaint is caused.
  if (!FParentColor || !FParent || FParent->Color() == FColor) return;
  FColor = FParent->Color();
  ColorChanged();
}

void TControl::SetCursor(TCursor value) {
  if (value == FCursor) return;
  FCursor = value;
  // Only a windowed control that has a peer passes the cursor on. Otherwise the value waits in
  // FCursor until InitializePeer pushes it.
  if (auto* self = dynamic_cast<TWinControl*>(this); self && self->Peer()) {
    self->Peer()->SetCursor(value);
  }
}

bool TControl::Showing() const {
  // Walks up to the root, so a control with no parent shows exactly when it is visible.
  for (const TControl* c = this; c; c = c->FParent) {
    if (!c->FVisible) return false;
  }
  return true;
}

void TControl::Invalidate() {
  // A windowless control has no surface of its own, so the whole parent is repainted. Nothing
  // happens while loading or without a parent.
  if (FParent && !(ComponentState() & csLoading)) FParent->Invalidate();
}

void TControl::Click() { OnClick(this); }

void TControl::DblClick() { OnDblClick(this); }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  OnMouseMove(this, shift, x, y);
}

void TControl::MousePressed(TMouseButton button, TShiftState shift, int32_t x, int32_t y,
                            bool doubleClick) {
  // Only the left button arms or disarms a click. The second press of a double click disarms it,
  // so that press's release gives no second Click.
  if (button == mbLeft) FClickArmed = !doubleClick;
  if (doubleClick) {
    if (button == mbLeft) DblClick();
    shift |= ssDouble;
  }
  MouseDown(button, shift, x, y);
}

void TControl::MouseReleased(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft && FClickArmed) {
    FClickArmed = false;
    // The right and bottom edges lie outside: with a width of 100, a release at x = 100 gives no
    // Click.
    if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) Click();
  }
  MouseUp(button, shift, x, y);
}

void TControl::SetPopupMenu(TPopupMenu* value) {
  if (value == FPopupMenu) return;
  // The free notification lets Notification clear FPopupMenu when the menu is destroyed.
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = value;
  if (value) value->FreeNotification(this);
}

bool TControl::ContextPopup(int32_t screenX, int32_t screenY) {
  for (TControl* c = this; c; c = c->FParent) {
    if (TPopupMenu* menu = c->FPopupMenu) {
      // PopupComponent is the control that was clicked, even when the menu comes from a parent.
      menu->SetPopupComponent(this);
      menu->Popup(screenX, screenY);
      return true;
    }
  }
  return false;
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::Loaded() {
  TComponent::Loaded();
  // After streaming, the inherited font and colour are applied again, because the properties that
  // were read may have changed ParentFont and ParentColor.
  ParentFontChanged();
  ParentColorChanged();
}

// --- TWinControl ---------------------------------------------------------------------------------

const TClassInfo& TWinControl::StaticClassInfo() {
  using namespace PropBuilders;
  // A TabOrder of -1 means that InsertControl assigns one.
  static const TClassInfo info{
      "TWinControl",
      &TControl::StaticClassInfo(),
      nullptr,
      {IntProp("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).WithDefault(-1),
       BoolProp("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).WithDefault(0)},
      {},
      {}};
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Children that this control does not own stay alive; they lose their parent first.
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  DestroyHandle();
}

void TWinControl::InsertControl(TControl* control) {
  control->FParent = this;
  FControls.push_back(control);
  if (auto* win = dynamic_cast<TWinControl*>(control)) {
    if (win->FTabOrder < 0) {
      // Example: as the third windowed child, the control counts 3 windowed children, itself
      // included, and gets 2. A TabOrder that was already set, for example one streamed in, is
      // kept.
      win->FTabOrder = static_cast<int32_t>(std::count_if(
                           FControls.begin(), FControls.end(),
                           [](TControl* c) { return dynamic_cast<TWinControl*>(c); })) -
                       1;
    }
    // A child added to a control that already has a peer gets its own peer at once.
    if (FPeer) win->HandleNeeded();
  }
  if (control->Align() != alNone) AlignControls();
  control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
  // The repaint is requested while the child is still linked, so the parent repaints the area the
  // child covered.
  control->Invalidate();
  // The peers of a removed windowed child are destroyed, because their native parent is no longer
  // this control's.
  if (auto* win = dynamic_cast<TWinControl*>(control)) win->DestroyHandle();
  std::erase(FControls, control);
  control->FParent = nullptr;
}

// Other children are not renumbered, and equal values are allowed; TabList keeps the insertion
// order among them.
void TWinControl::SetTabOrder(int32_t value) { FTabOrder = value; }

void TWinControl::HandleNeeded() {
  if (FPeer || !WidgetSet()) return;
  if (FParent) {
    // The parent's peer comes first, so CreatePeer has the native parent it needs.
    FParent->HandleNeeded();
    if (FPeer) return;  // the parent made ours along with its children
  }
  FPeer = CreatePeer(*WidgetSet(), FParent ? FParent->Peer() : nullptr);
  // Without a peer, for example a control with no parent that is not a form, the children get none
  // either.
  if (!FPeer) return;
  InitializePeer();
  FPeer->SetVisible(Visible());
  for (TControl* c : FControls) {
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->HandleNeeded();
  }
  // The layout runs once the children's peers exist, so their bounds reach those peers.
  AlignControls();
}

void TWinControl::DestroyHandle() {
  if (!FPeer) return;
  for (TControl* c : FControls) {
    // The children's peers are destroyed before this control's own peer, which is their native
    // parent.
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->DestroyHandle();
  }
  FPeer.reset();
}

std::unique_ptr<TWinControlPeer> TWinControl::CreatePeer(TWidgetSet& widgetSet,
                                                         TWinControlPeer* parent) {
  // A plain container needs a parent's peer to live in.
  if (!parent) return nullptr;
  return widgetSet.CreateContainerPeer(*this, *parent);
}

void TWinControl::InitializePeer() {
  FPeer->SetBounds(BoundsRect());
  FPeer->SetFont(Font());
  FPeer->SetColor(ColorToRGB(Color()));
  FPeer->SetCursor(Cursor());
  FPeer->SetEnabled(Enabled());
}

void TWinControl::SetFocus() {
  HandleNeeded();
  if (FPeer) FPeer->SetFocus();
}

bool TWinControl::Focused() const { return FPeer && FPeer->Focused(); }

bool TWinControl::CanFocus() const {
  // Only Visible and Enabled up the chain are checked; no peer is needed.
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return true;
}

std::vector<TWinControl*> TWinControl::TabList() const {
  std::vector<TWinControl*> list;
  for (TControl* c : FControls) {
    if (auto* win = dynamic_cast<TWinControl*>(c)) list.push_back(win);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](TWinControl* a, TWinControl* b) { return a->FTabOrder < b->FTabOrder; });
  return list;
}

TWinControl* TWinControl::FindFirstFocusable() {
  for (TWinControl* child : TabList()) {
    if (!child->CanFocus()) continue;
    if (child->TabStop()) return child;
    // A focusable child without TabStop is searched for a focusable control inside it.
    if (TWinControl* inner = child->FindFirstFocusable()) return inner;
  }
  return nullptr;
}

namespace {

// The windowed controls inside parent that take the focus, in tab order, depth first.
void CollectTabStops(const TWinControl& parent, std::vector<TWinControl*>& stops) {
  for (TWinControl* child : parent.TabList()) {
    if (!child->CanFocus()) continue;
    if (child->TabStop()) {
      stops.push_back(child);
    } else {
      CollectTabStops(*child, stops);
    }
  }
}

}  // namespace

TWinControl* TWinControl::FindNextTabStop(const TWinControl* current, bool backwards) const {
  std::vector<TWinControl*> stops;
  CollectTabStops(*this, stops);
  if (stops.empty()) return nullptr;
  // Example with the stops [A, B, C]: forwards from B gives C and from C gives A; backwards from A
  // gives C. When current is not a stop, the result is A (or C when backwards).
  std::size_t next = backwards ? stops.size() - 1 : 0;
  for (std::size_t at = 0; at < stops.size(); ++at) {
    if (stops[at] != current) continue;
    next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    break;
  }
  return stops[next];
}

bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->Parent()) {
    if (c == this) return true;
  }
  return false;
}

void TWinControl::PaintWindow(TCanvasPeer& canvas) {
  for (TControl* c : FControls) {
    auto* graphic = dynamic_cast<TGraphicControl*>(c);
    if (!graphic || !graphic->Visible()) continue;
    // Each windowless child paints in its own frame, offset by its position. Later children are
    // painted over earlier ones.
    canvas.PushState(graphic->Left(), graphic->Top(), graphic->Width(), graphic->Height());
    graphic->Canvas().SetPeer(&canvas);
    try {
      graphic->Paint();
    } catch (...) {
      // The canvas is unlent and the state popped on a throw as well, so the canvas's state stack
      // stays balanced.
      graphic->Canvas().SetPeer(nullptr);
      canvas.PopState();
      throw;
    }
    graphic->Canvas().SetPeer(nullptr);
    canvas.PopState();
  }
}

TControl* TWinControl::ControlAtPos(int32_t x, int32_t y) const {
  // The list is searched from its end, so the child painted last, and thus on top, wins. Windowed
  // children are skipped because they receive their own mouse events.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    if (x >= c->Left() && y >= c->Top() && x < c->Left() + c->Width() &&
        y < c->Top() + c->Height()) {
      return c;
    }
  }
  return nullptr;
}

void TWinControl::Invalidate() {
  if (FPeer) FPeer->Invalidate();
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Size is compared before the base class stores the new values; a move alone leaves the
  // children's layout unchanged.
  bool resized = width != Width() || height != Height();
  TControl::SetBounds(left, top, width, height);
  if (resized) AlignControls();
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  for (TControl* c : FControls) {
    // Only the children owned by root are passed on, for streaming.
    if (c->Owner() == root) proc(c);
  }
}

void TWinControl::Loaded() {
  TControl::Loaded();
  AlignControls();
}

void TWinControl::AlignControls() {
  // Example with a client area of (0,0,200,100): an alTop child of height 20 gets (0,0,200,20) and
  // the top becomes 20. An alLeft child of width 50 gets left 0, top 20, width 50, height 80, and
  // the left becomes 50. An alClient child gets the rest, 150 by 80. alClient does not shrink the
  // area, so a second alClient child lies on top of the first.
  TRect client = ClientRect();
  for (TControl* c : FControls) {
    if (!c->Visible() || c->Align() == alNone) continue;
    switch (c->Align()) {
      case alTop:
        c->TControl::SetBounds(client.Left, client.Top, client.Width(), c->Height());
        client.Top += c->Height();
        break;
      case alBottom:
        c->TControl::SetBounds(client.Left, client.Bottom - c->Height(), client.Width(),
                               c->Height());
        client.Bottom -= c->Height();
        break;
      case alLeft:
        c->TControl::SetBounds(client.Left, client.Top, c->Width(), client.Height());
        client.Left += c->Width();
        break;
      case alRight:
        c->TControl::SetBounds(client.Right - c->Width(), client.Top, c->Width(), client.Height());
        client.Right -= c->Width();
        break;
      case alClient:
        c->TControl::SetBounds(client.Left, client.Top, client.Width(), client.Height());
        break;
      case alNone:
        break;
    }
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->AlignControls();
  }
}

// A windowed control shows its caption through its peer when its kind shows one (forms, buttons).
void TWinControl::TextChanged() {}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  if (FPeer) FPeer->SetFont(Font());
}

void TWinControl::ColorChanged() {
  if (FPeer) FPeer->SetColor(ColorToRGB(Color()));
  // Each child takes the new colour only if it follows its parent's colour.
  for (TControl* c : FControls) c->ParentColorChanged();
  Invalidate();
}

void TWinControl::BoundsChanged() {
  if (FPeer) FPeer->SetBounds(BoundsRect());
}

void TWinControl::VisibleChanged() {
  if (FPeer) FPeer->SetVisible(Visible());
}

void TWinControl::EnabledChanged() {
  if (FPeer) FPeer->SetEnabled(Enabled());
}

// --- TGraphicControl -----------------------------------------------------------------------------

const TClassInfo& TGraphicControl::StaticClassInfo() {
  static const TClassInfo info{
      "TGraphicControl", &TControl::StaticClassInfo(), nullptr, {}, {}, {}};
  return info;
}

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), FCanvas(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

// --- Guard ---------------------------------------------------------------------------------------

namespace {
// While this is null, GuardedCall writes library exceptions to stderr, and out-of-memory and
// standard exceptions are reported nowhere.
void (*GExceptionHandler)(const Exception&) = nullptr;
}

void SetGuardExceptionHandler(void (*handler)(const Exception&)) { GExceptionHandler = handler; }

void GuardedCall(const std::function<void()>& call) noexcept {
  // The outer try catches whatever the reporting itself throws, and also any exception that none
  // of the inner clauses match. Nothing leaves this function, as its noexcept requires.
  try {
    try {
      call();
    } catch (const Exception& e) {
      if (GExceptionHandler)
        GExceptionHandler(e);
      else
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    } catch (const std::bad_alloc&) {
      EOutOfMemory e(SysConst::SOutOfMemory);
      if (GExceptionHandler) GExceptionHandler(e);
    } catch (const std::exception& e) {
      Exception wrapped(e.what());
      if (GExceptionHandler) GExceptionHandler(wrapped);
    }
  } catch (...) {
    // Reporting failed as well; the event is dropped rather than let through the toolkit.
    std::fputs("An error occurred while reporting an error\n", stderr);
  }
}
