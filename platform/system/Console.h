// The program's terminal, for the setup program's modes that talk in text: whether the standard
// streams are a terminal, its size, keys and lines read from it, the program's own 8-bit texts
// put the way the terminal shows them, and text written to it.
//
// Input is read straight from standard input, byte by byte and never ahead, so that ReadKey and
// ReadLine can follow one another. Output goes through WriteText, which writes to the C streams
// (stdout, stderr) except where Windows has a console to write to. Nothing here throws.
//
// What does not depend on the system is in Console.cpp, the rest in one file per system:
// Console_posix.cpp, Console_win32.cpp. On Windows the
// setup program is a program of the windows subsystem, which the system starts without a
// console: AttachParentConsole borrows the one of the program that started it (a command
// prompt), for the standard streams that lead nowhere. A terminal there is a console (a handle
// that GetConsoleMode takes); keys come from ReadConsoleInputA, lines from ReadFile, the size
// from the console's window, and text written to a console goes in its wide characters, so that
// it shows the same whatever the console's code page.
#pragma once

#include <string>
#include <string_view>

enum class TStdStream { ssInput, ssOutput, ssError };

// Connects the standard streams that lead nowhere to the console of the process that started
// this one (a windowed program on Windows started from a command prompt): that console becomes
// the program's, and those streams (the C streams and the system's standard handles) are
// reopened on it. Streams that the program was started with (a file, a pipe, a console) stay
// as they are, and a program that has a console already, or whose starter has none, keeps what
// it has. Elsewhere does nothing. Call once, before any mode that reads or writes text.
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
// input or when it cannot be read. On POSIX the terminal's settings are changed only while the
// call waits and are given back on every way out, also when a signal that ends the program
// (SIGINT, SIGTERM, SIGHUP) comes meanwhile: its handler restores them and then passes the signal
// on to the handler that was there before (that of TempFiles.h, which deletes the temporary
// files). A Windows console hands out its key presses as they come whatever its modes, so its
// modes are not touched; keys without a character (Shift, the arrows) and released keys are
// passed over.
int ReadKey();

// Reads one line from standard input, without its line end ("\n", or "\r\n" as a Windows
// console and Windows scripts end lines). False at the end of the input when nothing came before
// it, or when the input cannot be read.
bool ReadLine(std::string& line);

// A text of the program's 8-bit code page (the form's captions, a licence, an extension) as the
// terminal is to show it. Control characters (those of the C0 and C1 ranges and DEL, all but the
// tab) become "?" in every case, so that text from an installer image never sends the terminal a
// command. On POSIX the text comes out in UTF-8 where the locale (LC_ALL, else LC_CTYPE, else
// LANG) names UTF-8, unchanged where it names Latin-1, and otherwise with every character outside
// ASCII as "?". On Windows it stays in the system's code page (in which 0x80 to 0x9F are
// characters, not controls, in most code pages): WriteText shows it in a console, and a file or
// a pipe gets it in the code page that Windows programs write.
std::string ConsoleText(std::string_view text);

// Writes text to standard output or standard error (stream is one of those two), after what the
// C stream holds already. On POSIX the bytes go through the C stream as they are. On Windows, to
// a console, the text is taken in the system's code page and written in wide characters, so that
// every character shows as itself whatever the console's code page (a console's own code page is
// most often another one); to anything else the bytes go through the C stream, which ends lines
// with "\r\n".
void WriteText(TStdStream stream, std::string_view text);

// --- Provided per system (Console_posix.cpp, Console_win32.cpp) -------------------------------

// Reads one byte of standard input, waiting for it, and never more than that byte; -1 at the end
// of the input (a pipe whose writer is gone included) or when it cannot be read.
int ReadInputByte();

// The size of the window of the terminal on standard output; false when standard output is no
// terminal or the terminal reports no size.
bool TerminalWindowSize(TTerminalSize& size);
