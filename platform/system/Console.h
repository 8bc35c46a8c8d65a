// The program's terminal, for the setup program's modes that talk in text: whether the standard
// streams are a terminal, its size, keys and lines read from it, and the program's own 8-bit
// texts put the way the terminal shows them.
//
// Input is read straight from standard input, byte by byte and never ahead, so that ReadKey and
// ReadLine can follow one another. Output is the caller's (the C streams); these calls only
// prepare it. Nothing here throws.
//
// One implementation file per system: Console_posix.cpp beside a Console_win32.cpp. What a
// Windows one has to do differently: a program of the GUI subsystem starts without a console, so
// AttachParentConsole must attach to the one of the process that started it
// (AttachConsole(ATTACH_PARENT_PROCESS)) and reopen the standard streams on CONIN$ and CONOUT$
// where they are not redirected already; IsTerminal is GetConsoleMode on the stream's handle,
// TerminalSize GetConsoleScreenBufferInfo's window, ReadKey a ReadConsoleInputA without
// ENABLE_LINE_INPUT and ENABLE_ECHO_INPUT, and the console's mode comes back through a console
// control handler as it does here through the signal handlers.
#pragma once

#include <string>
#include <string_view>

enum class TStdStream { ssInput, ssOutput, ssError };

// Connects the standard streams to the console of the process that started this one when the
// program has none of its own (a windowed program on Windows); elsewhere does nothing. Call once,
// before any mode that reads or writes text.
void AttachParentConsole();

// Whether that standard stream is a terminal.
bool IsTerminal(TStdStream stream);

struct TTerminalSize {
  int Rows = 24;
  int Columns = 80;
};

// The size of the terminal on standard output, 24 rows of 80 columns when it cannot be told (not
// a terminal, or one that reports no size); a size given in LINES and COLUMNS comes second.
TTerminalSize TerminalSize();

// Reads one key from standard input: on a terminal at once, without echo and without waiting for
// Enter; otherwise the next byte. Enter reads as '\n'. Returns the byte, or -1 at the end of the
// input or when it cannot be read. The terminal's settings are changed only while the call waits
// and are given back on every way out, also when a signal that ends the program (SIGINT, SIGTERM,
// SIGHUP) comes meanwhile: its handler restores them and then passes the signal on to the
// handler that was there before (that of TempFiles.h, which deletes the temporary files).
int ReadKey();

// Reads one line from standard input, without its line end ("\n", or "\r\n"). False at the end of
// the input when nothing came before it, or when the input cannot be read.
bool ReadLine(std::string& line);

// A text of the program's 8-bit code page (the form's captions, a licence, an extension) as the
// terminal is to show it: in UTF-8 where the locale (LC_ALL, else LC_CTYPE, else LANG) names
// UTF-8, unchanged where it names Latin-1, and otherwise with every character outside ASCII as
// "?". Control characters (those of the C0 and C1 ranges and DEL, all but the tab) become "?"
// in every case, so that text from an installer image never sends the terminal a command.
std::string ConsoleText(std::string_view text);
