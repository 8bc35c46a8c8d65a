/*
 * Creates and runs the program's forms and keeps the two global objects, Application and Screen.
 * InitApplicationObjects makes both, and Initialize installs the exception reporter and the icon.
 * CreateForm builds each form from the resource named after its class, and the first form it makes
 * becomes the main form. Run shows that form and enters the widget set's loop, which lasts until
 * Terminate; Close on the main form calls Terminate. Exceptions from event handlers pass through
 * GuardedCall to ReportGuardedException, which shows them in a message box through Application.
 */
#include "Forms.h"

#include <algorithm>
#include <cctype>

#include "FileServices.h"
#include "Resources.h"

// Both are null until InitApplicationObjects runs, and null again after DoneApplicationObjects, so
// code that may run outside that span tests them first.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// Lets BorderStyle and Position be read and written by name in a form description; each value maps
// to its identifier.
const TIdentMapEntry BorderStyleNames[] = {
    {bsNone, "bsNone"},     {bsSingle, "bsSingle"},         {bsSizeable, "bsSizeable"},
    {bsDialog, "bsDialog"}, {bsToolWindow, "bsToolWindow"}, {bsSizeToolWin, "bsSizeToolWin"}};
const TIdentMapEntry PositionNames[] = {
    {poDesigned, "poDesigned"}, {poDefault, "poDefault"}, {poScreenCenter, "poScreenCenter"}};

// Installed by Initialize as the guard handler; when Application is null the exception is dropped
// without a box.
void ReportGuardedException(const Exception& e) {
  if (Application) Application->ShowException(e);
}

// Takes the text after the last character IsPathDelimiter accepts; when there is none, reverse
// find_if gives rend(), whose base() is begin(), so the whole path comes back.
std::string BaseName(const std::string& path) {
  const auto slash = std::find_if(path.rbegin(), path.rend(), IsPathDelimiter);
  return std::string(slash.base(), path.end());
}

}  // namespace

// Comparing as unsigned char keeps bytes of 0x80 and above counted as sorting after "."; "Done"
// becomes "Done.", while "Done." and "What?" stay as they are because "." and "?" do not sort
// after ".".
std::string MessageWithPeriod(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

// --- TCustomForm ---------------------------------------------------------------------------------

const TClassInfo& TCustomForm::StaticClassInfo() {
  using namespace PropBuilders;
  static const TClassInfo info{
      "TCustomForm",
      &TWinControl::StaticClassInfo(),
      nullptr,
      {EnumProp("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle,
                BorderStyleNames)
           .WithDefault(bsSizeable),
       IntProp("ClientHeight", &TCustomForm::GetClientHeight, &TCustomForm::SetClientHeight),
       IntProp("ClientWidth", &TCustomForm::GetClientWidth, &TCustomForm::SetClientWidth),
       EnumProp("Position", &TCustomForm::Position, &TCustomForm::SetPosition, PositionNames)
           .WithDefault(poDesigned),
       IntProp("PixelsPerInch", &TCustomForm::PixelsPerInch, &TCustomForm::SetPixelsPerInch),
       IntProp("TextHeight", &TCustomForm::TextHeight, &TCustomForm::SetTextHeight),
       EventProp("OnCreate", &TCustomForm::OnCreate),
       EventProp("OnDestroy", &TCustomForm::OnDestroy)},
      {},
      {}};
  return info;
}

// A new form starts hidden, with its own font and colour rather than its parent's, on the
// button-face colour.
TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  SetVisible(false);
  SetParentFont(false);
  SetParentColor(false);
  SetColor(clBtnFace);
}

TCustomForm::~TCustomForm() {
  // The window goes while the form is still whole, so that no toolkit event reaches a form
  // that is half destroyed.
  DestroyHandle();
  // OnDestroy runs after the window is gone, so a handler here must not count on the form's peer.
  if (OnDestroy) GuardedCall([this] { OnDestroy(this); });
}

void TCustomForm::Show() {
  // Cleared so that a form shown again after Close no longer reports Closing.
  FClosing = false;
  HandleNeeded();
  SetVisible(true);
  if (auto* peer = KindPeer<TFormPeer>()) peer->BringToFront();
  // With no widget set nothing has the focus, so the first focusable control is asked to take it.
  const TWinControl* focused = WidgetSet() ? WidgetSet()->FocusedControl() : nullptr;
  if (!focused || !ContainsControl(focused)) {
    if (TWinControl* first = FindFirstFocusable()) first->SetFocus();
  }
}

std::unique_ptr<TWinControlPeer> TCustomForm::CreatePeer(TWidgetSet& widgetSet,
                                                         TWinControlPeer* /*parent*/) {
  return widgetSet.CreateFormPeer(*this);
}

void TCustomForm::InitializePeer() {
  TWinControl::InitializePeer();
  // The caption is pushed to the peer here because text set before the window existed had nowhere
  // to go.
  KindPeer<TFormPeer>()->SetCaption(Caption());
}

void TCustomForm::TextChanged() {
  if (auto* peer = KindPeer<TFormPeer>()) peer->SetCaption(Caption());
}

void TCustomForm::Close() {
  // Closing is only hiding; the form stays alive and owned by the application.
  FClosing = true;
  SetVisible(false);
  if (Application && Application->MainForm() == this) Application->Terminate();
}

void TCustomForm::DoCreate() {
  if (OnCreate) GuardedCall([this] { OnCreate(this); });
}

void TCustomForm::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Controls first, in their parents' order, then the components that have no place.
  TWinControl::GetChildren(proc, root);
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    // Components that are not controls have no parent to be listed under, so they come after all
    // the controls.
    if (!dynamic_cast<TControl*>(c)) proc(c);
  }
}

const TClassInfo& TForm::StaticClassInfo() {
  static const TClassInfo info{"TForm",
                               &TCustomForm::StaticClassInfo(),
                               [](TComponent* owner) -> TComponent* { return new TForm(owner); },
                               {},
                               {},
                               {}};
  return info;
}

// --- TScreen -------------------------------------------------------------------------------------

const TClassInfo& TScreen::StaticClassInfo() {
  static const TClassInfo info{"TScreen", &TComponent::StaticClassInfo(), nullptr, {}, {}, {}};
  return info;
}

void TScreen::SetCursorShape(TCursor cursor, std::string shape) {
  // Erasing first is needed because emplace leaves an existing entry unchanged; an empty shape
  // thus removes the number's entry.
  FCursors.erase(cursor);
  if (!shape.empty()) FCursors.emplace(cursor, std::move(shape));
}

const std::string* TScreen::CursorShape(TCursor cursor) const {
  auto it = FCursors.find(cursor);
  // The pointer points into the map and stays valid only until that number is stored again or the
  // screen goes.
  return it == FCursors.end() ? nullptr : &it->second;
}

// --- TApplication --------------------------------------------------------------------------------

const TClassInfo& TApplication::StaticClassInfo() {
  static const TClassInfo info{"TApplication", &TComponent::StaticClassInfo(), nullptr, {}, {}, {}};
  return info;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  // Cleared before the owned forms are destroyed, so nothing reads the main form while teardown
  // runs.
  FMainForm = nullptr;
  // Unhooks ReportGuardedException, which would otherwise report through an application that is
  // being destroyed.
  SetGuardExceptionHandler(nullptr);
}

void TApplication::SetExeName(const std::string& path) {
  FExeName = path;
  std::string name = BaseName(path);
  // Example: a base name of "SETUP.EXE" becomes "SETUP", then "Setup"; a name without a point is
  // kept whole, because find returns npos.
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  FTitle = name;
}

void TApplication::Initialize() {
  FTerminated = false;
  SetGuardExceptionHandler(&ReportGuardedException);
  // The icon comes last, after the reporter is in place.
  LoadIcon();
}

void TApplication::LoadIcon() {
  const std::optional<std::string_view> icon = FindResource("MAINICON");
  // Without a widget set there is no window system to take the icon, so the resource is not even
  // decoded.
  if (!icon || !WidgetSet()) return;
  TBitmap bitmap;
  try {
    bitmap.LoadFromMemory(reinterpret_cast<const uint8_t*>(icon->data()), icon->size());
  } catch (const Exception&) {
    return;  // a damaged icon leaves the windows with the system's
  }
  // The bottom-left pixel serves as the icon's transparent colour.
  if (!bitmap.Empty()) WidgetSet()->SetApplicationIcon(bitmap, bitmap.TransparentColor());
}

TCustomForm* TApplication::CreateForm(const TClassInfo& formClass) {
  // Rejects classes without a factory (such as TCustomForm itself) and classes that are not forms,
  // before any resource is looked up.
  if (!formClass.Create || !formClass.InheritsFrom(TCustomForm::StaticClassInfo())) {
    throw EInvalidOperation(std::string("Cannot create a form of class ") + formClass.Name);
  }
  std::string resourceName = formClass.Name;
  // Upper-cases the class name byte by byte, so TForm1 looks for "TFORM1".
  for (char& c : resourceName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::optional<std::string_view> description = FindResource(resourceName);
  if (!description) throw EReadError("Resource " + resourceName + " not found");

  // The application is the owner, so the form is destroyed with it, and Notification clears the
  // main-form pointer if the form goes first.
  auto* form = static_cast<TCustomForm*>(formClass.Create(this));
  try {
    // Read in place: a description that carries large files is not copied first.
    TReadOnlyMemoryStream stream(description->data(), static_cast<int64_t>(description->size()));
    ReadComponentFromStream(stream, form);
  } catch (...) {
    // Destroying the half-built form destroys what was made so far, temporary files included.
    delete form;
    throw;
  }
  // The main form is set before DoCreate, so an OnCreate handler already sees MainForm; later
  // forms never replace it.
  if (!FMainForm) FMainForm = form;
  form->DoCreate();
  return form;
}

void TApplication::Run() {
  // Does nothing with no form, or after Terminate was called during form creation.
  if (!FMainForm || FTerminated) return;
  FMainForm->Show();
  // Show may have led to Terminate (for example through Close), and in that case the loop is not
  // entered.
  if (!FTerminated && WidgetSet()) WidgetSet()->Run();
}

void TApplication::Terminate() {
  FTerminated = true;
  // Quit asks a running loop to return; the flag also stops a later Run.
  if (WidgetSet()) WidgetSet()->Quit();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  // The hook, when set, takes precedence over the widget set; with neither, the result is 0.
  if (MessageBoxHook) return MessageBoxHook(text, caption, flags);
  if (WidgetSet()) return WidgetSet()->MessageBox(text, caption, flags);
  return 0;
}

void TApplication::ShowException(const Exception& e) {
  MessageBox(MessageWithPeriod(e.Message()), FTitle, MB_OK | MB_ICONSTOP);
}

void TApplication::ShowLastChanceException(const Exception& e) {
  std::string message = e.Message();
  // Unlike MessageWithPeriod, "." is added after anything but ".", so "Failed!" becomes
  // "Failed!.".
  if (message.empty() || message.back() != '.') message += '.';
  // A C++ exception carries no code address; the box keeps its place with a null one.
  std::string text =
      Format("Exception %s in module %s at %p.\n",
             {e.ClassName(), BaseName(FExeName), static_cast<const void*>(nullptr)}) +
      message;
  MessageBox(text, "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  // Keeps FMainForm from dangling when the main form is destroyed on its own.
  if (operation == TOperation::opRemove && component == FMainForm) FMainForm = nullptr;
}

TApplication& InitApplicationObjects() {
  // Calling it a second time keeps the existing objects and returns the same Application.
  if (!Application) {
    Application = new TApplication(nullptr);
    Screen = new TScreen(nullptr);
  }
  return *Application;
}

void DoneApplicationObjects() {
  // Deleting Application destroys the forms it owns while Screen still exists.
  delete Application;
  Application = nullptr;
  delete Screen;
  Screen = nullptr;
}
