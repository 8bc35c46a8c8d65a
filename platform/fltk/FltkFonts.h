// Fonts of the FLTK backend: the face that a font description is drawn with, without
// antialiasing; and, on a machine where fontconfig knows no font at all, the X server's core font.
#pragma once

#include "FltkX.h"

#include <FL/Enumerations.H>

#include <string>

#include "Graphics.h"

// The families that a font name of the form descriptions is drawn with, best first, as FLTK
// takes a list: "Arial" and "MS Sans Serif" with Liberation Sans, "Times New Roman" with
// Liberation Serif, "Courier New" with Liberation Mono (each then with its Croscore twin and a
// DejaVu face); any other name with DejaVu Sans.
const char* FontFamilies(const std::string& name);

// The FLTK face of the font's family, bold and italic as its style says (registered with FLTK
// the first time it is asked for), and the font's size in pixels: the height of the characters.
Fl_Font FontFace(const TFont& font);
int FontPixelSize(const TFont& font);
// Makes the font the current one of fl_draw, fl_width and fl_height.
void SelectFont(const TFont& font);

// Prepares the drawing of text once the display is open. Fonts are found through the program's
// own fontconfig configuration (the usual font folders, none of the desktop's settings), or the
// one that FONTCONFIG_FILE or FONTCONFIG_PATH names, and drawn without antialiasing and with full
// hinting, the same on every machine. Without any font, FLTK would end the program at its first
// text; instead all text is drawn in the server's core font "fixed" (level, in one size).
// Returns whether outline fonts are in use.
bool InitFonts();
