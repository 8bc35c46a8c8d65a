// The message box of the FLTK backend, drawn in the pages' own look: the classic grey, the
// "MS Sans Serif" of the forms, the stop icon, one classic OK button.
#pragma once

#include <cstdint>
#include <string>

// Shows a modal box with the text (line feeds break lines; long lines wrap) and waits until it
// is closed: OK (clicked, or Enter or Space while it has the focus), Escape or the close box.
// Returns 1, the code of OK. MB_ICONSTOP adds the stop icon; MB_TASKMODAL boxes, without an owner
// window, look the same.
int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags);
