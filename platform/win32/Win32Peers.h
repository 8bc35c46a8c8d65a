// The peers of the Win32 backend, one class per kind of windowed control: the form (a top-level
// window of our own class), the container (a child window of our own class: notebooks and their
// pages), the button (the system's BUTTON) and the memo (the system's multi-line EDIT).
//
// Each peer owns its window and destroys it when it goes. The window finds its peer through its
// user data, which the peer clears first: a message that comes after that (the system's own
// messages of a window being destroyed, or the rest of a message whose handler freed the
// control) reaches the system's procedure and nothing of ours. Every call from a window
// procedure into the controls goes through GuardedCall, and after each one the procedure looks
// its peer up again before it touches anything.
#pragma once

#include <memory>

#include "Forms.h"
#include "StdCtrls.h"
#include "WidgetSet.h"
#include "Win32Canvas.h"
#include "Win32Cursors.h"

// What the peers share with the widget set that made them, which outlives them all.
struct TWin32Context {
  HINSTANCE Instance = nullptr;
  // The fonts that the canvases draw with, on the screen and in every paint.
  TWin32FontCache Fonts;
  TWin32Cursors Cursors;
  // The icon of every form, or null (the system's).
  HICON Icon = nullptr;
};

// Registers the window classes of the peers (once per widget set) and unregisters them. Raise
// EInvalidOperation when a class cannot be registered.
void RegisterPeerClasses(HINSTANCE instance);
void UnregisterPeerClasses(HINSTANCE instance);

std::unique_ptr<TFormPeer> MakeFormPeer(TCustomForm& form, TWin32Context& context);
// Each of these raises EInvalidOperation when the parent's window cannot hold children (a
// button's or a memo's), or when the system makes no window.
std::unique_ptr<TContainerPeer> MakeContainerPeer(TWinControl& control, TWinControlPeer& parent,
                                                  TWin32Context& context);
std::unique_ptr<TButtonPeer> MakeButtonPeer(TButton& button, TWinControlPeer& parent,
                                            TWin32Context& context);
std::unique_ptr<TMemoPeer> MakeMemoPeer(TMemo& memo, TWinControlPeer& parent,
                                        TWin32Context& context);

// The control whose peer's window is hwnd or holds it, or nullptr.
TWinControl* ControlOfWindow(HWND hwnd);
// The window of a form's peer, or null.
HWND FormWindow(const TWinControl& control);

// The keys that a form handles before the window that has the focus sees them, as dialogs do:
// Tab and Shift+Tab move the focus through the form's controls in tab order (and bring the focus
// cue up), Enter clicks the focused button (Space is the button's own). True when the message
// was one of them and has been handled.
bool HandleFormKey(const MSG& msg);

// Gives every form the context's icon (after it changed).
void ApplyIconToForms(const TWin32Context& context);
// The system's colours changed: every peer takes its colours anew and repaints.
void RefreshSystemColors();
