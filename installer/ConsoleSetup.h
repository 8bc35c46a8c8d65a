// The install without the window: in a terminal (--console) and without any interface
// (--unattended).
//
// Both work on the main form as building it from its description made it, with no widget set, so
// that no control has a peer and no window is made: the files are unpacked and the licence is
// loaded exactly as for the window, and the install is the form's own InstallProgram, the one that
// "Accept" runs. Messages that the window would show in a box go to standard error (the
// application's MessageBoxHook), with the same texts. The texts shown in the terminal are the
// form's own: the captions of its labels and the lines of its memo.
#pragma once

#include <string>
#include <vector>

#include "Controls.h"
#include "Unit1.h"

// The texts that a page shows, in reading order: its visible labels (captions as drawn, "&"
// marking no accelerator, blanks around them taken off) and the lines of its memos, top to bottom
// and left to right by their places on the page. Buttons, bevels and images show no text here.
// Each entry is one text; a memo gives one entry a line.
std::vector<std::string> PageTexts(const TWinControl& page);

// Breaks text into rows of at most width characters: at the last blank that fits, or inside a word
// longer than a row. Blanks at a break are dropped; an empty text gives one empty row.
std::vector<std::string> WrapText(const std::string& text, int width);

// --console: the form's caption and the texts of its pages (PageTexts, each wrapped to the
// terminal's width), a screen at a time with "Enter for more, q to stop" when both standard input
// and output are a terminal, then "Do you accept the licence agreement? [y/N]". "y" or "yes" (in
// any case) installs as "Accept" does and says where the program went: 0, or
// ExitCodeInstallFailed after the window's message. Any other answer, or the end of the input,
// installs nothing: ExitCodeNotAccepted.
int RunConsoleSetup(TForm1& form);

// --unattended --accept-licence: installs as "Accept" does, writing nothing but a failure's
// message. 0, or ExitCodeInstallFailed.
int RunUnattendedSetup(TForm1& form);

// Asked where there is no display but a terminal: whether to install in the terminal instead.
// True only for "y" or "yes".
bool OfferConsoleSetup();
