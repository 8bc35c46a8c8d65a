// FLTK's headers bring in Xlib, which declares a type named Screen and macros named CursorShape,
// Button1 and Button2; the forms layer has a global Screen and a method CursorShape, the main
// form its buttons Button1 and Button2. Every file of this backend includes FLTK through this
// header first: Xlib's type is known here as XlibScreen, and those macros are gone (the masks
// Button1Mask ... stay).
#pragma once

#define Screen XlibScreen
#include <FL/Fl.H>
#include <FL/x.H>
#undef Screen
#undef CursorShape
#undef Button1
#undef Button2
#undef Button3
#undef Button4
#undef Button5
