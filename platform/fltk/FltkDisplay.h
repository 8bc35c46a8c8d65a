// The connection to the X display: opened once for FLTK, and the end of the program when it is
// lost.
#pragma once

#include "WidgetSet.h"

// Opens the display that DISPLAY names and hands it to FLTK. Raises ENoDisplay with the message
// "cannot open display NAME" (or "cannot open display: DISPLAY is not set").
//
// From then on, a lost connection (the X server ends, the network goes) and any error that
// FLTK calls fatal end the program at once with exit code 4, after deleting the temporary files
// that the program holds (DeleteRegisteredTempFiles, TempFiles.h) and writing one line on
// standard error.
void OpenDisplay();
