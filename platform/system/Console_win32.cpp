// The terminal on Windows: the console of the process that started the program (a program of the
// windows subsystem has none of its own), its input records for keys, its screen buffer for the
// size, and its wide-character output for the program's texts.
#include <algorithm>
#include <cstdio>

#include "Console.h"
#include "WinApi.h"

namespace {

constexpr DWORD StdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// The most wide characters given to one WriteConsoleW: older consoles refuse a write larger than
// the buffer that they share with the program.
constexpr std::size_t ConsoleWriteChunk = 8192;

HANDLE StdHandle(TStdStream stream) { return GetStdHandle(StdHandles[static_cast<int>(stream)]); }

// Whether a standard handle leads anywhere: a console, a file, a pipe or a device (NUL) that the
// program was started with. A windowed program started from a command prompt without
// redirection has none (a null handle, or on older systems one that names no object).
bool Usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Opens the console's input or screen buffer for the program's own use. INVALID_HANDLE_VALUE
// when it cannot.
HANDLE OpenConsole(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool IsControl(wchar_t c) { return (c < 0x20 && c != L'\t') || (c >= 0x7F && c < 0xA0); }

// Text of the system's code page in wide characters.
std::wstring Widened(std::string_view text) {
  if (text.empty()) return {};
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

}  // namespace

void AttachParentConsole() {
  const bool input = Usable(StdHandle(TStdStream::ssInput));
  const bool output = Usable(StdHandle(TStdStream::ssOutput));
  const bool error = Usable(StdHandle(TStdStream::ssError));
  if (input && output && error) return;
  // Fails where the program has a console already, and where its starter has none (the file
  // browser): the streams stay as they are.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The C streams and the system's handles both: output goes through either (WriteText writes
  // to a console through the handle), and the input is read through the handle.
  const struct {
    bool Usable;
    FILE* Stream;
    const char* Name;
    const char* Mode;
    DWORD Id;
  } streams[] = {
      {input, stdin, "CONIN$", "r", STD_INPUT_HANDLE},
      {output, stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE},
      {error, stderr, "CONOUT$", "w", STD_ERROR_HANDLE},
  };
  for (const auto& stream : streams) {
    if (stream.Usable) continue;
    std::freopen(stream.Name, stream.Mode, stream.Stream);
    const HANDLE handle = OpenConsole(stream.Name);
    if (handle != INVALID_HANDLE_VALUE) SetStdHandle(stream.Id, handle);
  }
}

bool IsTerminal(TStdStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(StdHandle(stream), &mode) != 0;
}

bool TerminalWindowSize(TTerminalSize& size) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(StdHandle(TStdStream::ssOutput), &info)) return false;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows <= 0 || columns <= 0) return false;
  size.Rows = rows;
  size.Columns = columns;
  return true;
}

int ReadInputByte() {
  unsigned char byte = 0;
  DWORD got = 0;
  if (!ReadFile(StdHandle(TStdStream::ssInput), &byte, 1, &got, nullptr) || got != 1) return -1;
  return byte;
}

int ReadKey() {
  const HANDLE input = StdHandle(TStdStream::ssInput);
  if (!IsTerminal(TStdStream::ssInput)) return ReadInputByte();
  // The console's input records come as keys are pressed and are not echoed, whatever its line
  // and echo modes (those rule ReadFile only). Ctrl+C is no record while the console processes
  // it: it stays the control event that ends the program (TempFiles.h).
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputA(input, &record, 1, &got) || got != 1) return -1;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const auto key = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
    if (key == 0) continue;
    return key == '\r' ? '\n' : key;
  }
}

std::string ConsoleText(std::string_view text) {
  // Judged by character, not by byte: in a code page of two-byte characters a byte of 0x80 to
  // 0x9F can be half of one.
  std::wstring wide = Widened(text);
  for (wchar_t& c : wide) {
    if (IsControl(c)) c = L'?';
  }
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, "?", nullptr);
  std::string shown(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), shown.data(),
                      static_cast<int>(shown.size()), "?", nullptr);
  return shown;
}

void WriteText(TStdStream stream, std::string_view text) {
  FILE* const file = stream == TStdStream::ssError ? stderr : stdout;
  const HANDLE handle = StdHandle(stream);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) {
    std::fwrite(text.data(), 1, text.size(), file);
    return;
  }
  // What the C stream holds goes first, so that the order stays.
  std::fflush(file);
  const std::wstring wide = Widened(text);
  for (std::size_t at = 0; at < wide.size();) {
    const auto count = static_cast<DWORD>(std::min(wide.size() - at, ConsoleWriteChunk));
    DWORD wrote = 0;
    if (!WriteConsoleW(handle, wide.data() + at, count, &wrote, nullptr) || wrote == 0) return;
    at += wrote;
  }
}
