// The setup program's start-up: from the program file and its command line to the end of the
// message loop or of the mode that the command line asks for.
#pragma once

#include <string>

#include "WidgetSet.h"

// The whole program. Reads the command line first (CommandLine.h; a wrong one gives the usage on
// standard error and ExitCodeUsage, before anything else happens; --unattended without
// --accept-licence is refused as early, with ExitCodeNotAccepted). Only the window makes the
// widget set, with makeWidgetSet (the program's main chooses the backend), and so opens the
// display; where there is none it says so in one line on standard error and, when standard input
// and output are a terminal, offers to install there instead (ConsoleSetup.h), else ends with 4.
// Every mode but --help and --version then checks the installer image that the program file
// carries (a bad one gives ExitCodeBadImage after its message) and runs: the window, the console,
// the unattended install, or --check, --list and --extract (ImageCommands.h). The modes without a
// window have no widget set, so no control makes a peer, and write the messages that the window
// shows in boxes to standard error instead. Returns the exit code (the table in UsageText).
// SIGTERM, SIGINT, SIGHUP and SIGPIPE end the program by that signal after deleting its
// temporary files (TempFiles.h).
int RunSetup(int argc, char** argv, TWidgetSetFactory makeWidgetSet);

// Initialises the application and creates the main form from the resource TFORM1, unpacking the
// embedded files. When that fails, the "Application Error" report is made, Form1 is nullptr and
// the result false. Needs the application objects (InitApplicationObjects).
bool CreateMainForm();

// The window, once the image is in: CreateMainForm, then the message loop, then the forms are
// destroyed. startInstalled false leaves the program that "Accept" installs unstarted. An
// exception while the form is built is shown in the "Application Error" box and gives 1. Needs
// the widget set and the application objects.
int RunApplication(bool startInstalled = true);
