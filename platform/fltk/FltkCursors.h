// Pointer shapes of the FLTK backend: the standard shapes through FLTK, the application's (the
// positive numbers of the screen's cursor table) as X bitmap cursors made from their images.
#pragma once

#include "FltkX.h"

#include <FL/Fl_Window.H>

#include "WidgetSet.h"

// Shows the shape of that cursor number over a shown window: a standard shape, the registered
// image of a positive number, or the default arrow for a positive number without one.
void ShowCursor(Fl_Window& window, TCursor cursor);
// Frees the X cursors made so far (when the widget set goes, while the display is open).
void FreeCursors();
