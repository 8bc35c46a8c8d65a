// The peers of the FLTK backend, one class per kind of windowed control: the form (a double-
// buffered top-level window), the container (a group), the button and the memo. Each peer owns
// its widget; when the peer goes, the widget is unlinked and taken out of its parent at once and
// deleted by FLTK once the event in progress is over, so that a handler may free its own control.
#pragma once

#include "FltkX.h"

#include <FL/Fl_Widget.H>

#include <memory>

#include "Forms.h"
#include "StdCtrls.h"
#include "WidgetSet.h"

// The FLTK widget of a peer that this backend made, else nullptr.
Fl_Widget* FltkWidget(const TWinControlPeer& peer);

std::unique_ptr<TFormPeer> MakeFormPeer(TCustomForm& form);
// Each of these raises EInvalidOperation when the parent's widget cannot hold children (a
// button's or a memo's).
std::unique_ptr<TContainerPeer> MakeContainerPeer(TWinControl& control, TWinControlPeer& parent);
std::unique_ptr<TButtonPeer> MakeButtonPeer(TButton& button, TWinControlPeer& parent);
std::unique_ptr<TMemoPeer> MakeMemoPeer(TMemo& memo, TWinControlPeer& parent);
