// The setup program's start-up: from the program file to the end of the message loop.
#pragma once

#include <string>

#include "WidgetSet.h"

// The whole program: makes the widget set with makeWidgetSet (the program's main chooses the
// backend) and so opens the display, checks the installer image that the program file
// carries, builds the main form from it and runs it. Returns the exit code: 0 after a normal
// close, 1 when building the main form failed, the image's own code when the program carries no
// installer or a damaged one, 4 without a display (one line on standard error says which).
// SIGTERM, SIGINT and SIGHUP end the program by that signal after deleting its temporary files
// (TempFiles.h).
int RunSetup(int argc, char** argv, TWidgetSetFactory makeWidgetSet);

// The part after the image is in: initialises the application, creates the main form from the
// resource TFORM1 (unpacking the embedded files), runs the message loop and destroys the forms.
// An exception while the form is built is shown in the "Application Error" box and gives 1.
// Needs the widget set and the application objects (InitApplicationObjects).
int RunApplication();
