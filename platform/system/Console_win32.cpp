// The terminal on Windows: the console of the process that started the program (a program of the
// windows subsystem has none of its own), its input modes for keys, its screen buffer for the
// size, and its code page for the texts.
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "Console.h"
#include "WinApi.h"

namespace {

constexpr DWORD StdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

HANDLE StdHandle(TStdStream stream) { return GetStdHandle(StdHandles[static_cast<int>(stream)]); }

// Whether a standard handle leads anywhere: a console, a file or a pipe that the program was
// started with.
bool Usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// What ReadKey changed, for the control handler: written before the handler goes in and read
// only while it is in.
HANDLE GRawInput = INVALID_HANDLE_VALUE;
DWORD GSavedMode = 0;

// Gives the console its modes back when Ctrl+C, Ctrl+Break or the end of the console comes while
// a key is awaited, then passes the event on to the handler that was there before (that of
// TempFiles.h, which deletes the temporary files, and in the end the system's, which ends the
// process).
BOOL WINAPI GiveConsoleBack(DWORD /*event*/) {
  SetConsoleMode(GRawInput, GSavedMode);
  return FALSE;
}

// The console of standard input without line input and echo, for as long as the object lives.
class TRawKeys {
 public:
  explicit TRawKeys(HANDLE input) {
    if (!GetConsoleMode(input, &GSavedMode)) return;
    GRawInput = input;
    FHandler = SetConsoleCtrlHandler(GiveConsoleBack, TRUE) != 0;
    FRaw = SetConsoleMode(input, GSavedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT |
                                                                 ENABLE_ECHO_INPUT)) != 0;
  }
  ~TRawKeys() {
    if (FRaw) SetConsoleMode(GRawInput, GSavedMode);
    if (FHandler) SetConsoleCtrlHandler(GiveConsoleBack, FALSE);
  }
  TRawKeys(const TRawKeys&) = delete;
  TRawKeys& operator=(const TRawKeys&) = delete;

 private:
  bool FRaw = false;
  bool FHandler = false;
};

// One byte of standard input, -1 at its end or on failure; never more than that byte is taken.
int ReadByte() {
  unsigned char byte = 0;
  DWORD got = 0;
  if (!ReadFile(StdHandle(TStdStream::ssInput), &byte, 1, &got, nullptr) || got != 1) return -1;
  return byte;
}

bool PositiveNumber(const char* text, int& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (*end != '\0' || number <= 0 || number > 10000) return false;
  value = static_cast<int>(number);
  return true;
}

bool IsControl(wchar_t c) { return (c < 0x20 && c != L'\t') || (c >= 0x7F && c < 0xA0); }

}  // namespace

void AttachParentConsole() {
  // Streams that the program was started with (a file, a pipe, a console) stay as they are.
  const bool input = Usable(StdHandle(TStdStream::ssInput));
  const bool output = Usable(StdHandle(TStdStream::ssOutput));
  const bool error = Usable(StdHandle(TStdStream::ssError));
  if (input && output && error) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!input && std::freopen("CONIN$", "r", stdin)) {
    SetStdHandle(STD_INPUT_HANDLE, CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  }
  for (const auto& [usable, stream, file, id] :
       {std::tuple{output, stdout, "CONOUT$", STD_OUTPUT_HANDLE},
        std::tuple{error, stderr, "CONOUT$", STD_ERROR_HANDLE}}) {
    if (usable || !std::freopen(file, "w", stream)) continue;
    SetStdHandle(id, CreateFileA(file, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
  }
}

bool IsTerminal(TStdStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(StdHandle(stream), &mode) != 0;
}

TTerminalSize TerminalSize() {
  TTerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(StdHandle(TStdStream::ssOutput), &info)) {
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows > 0 && columns > 0) {
      size.Rows = rows;
      size.Columns = columns;
      return size;
    }
  }
  PositiveNumber(std::getenv("LINES"), size.Rows);
  PositiveNumber(std::getenv("COLUMNS"), size.Columns);
  return size;
}

int ReadKey() {
  const HANDLE input = StdHandle(TStdStream::ssInput);
  if (!IsTerminal(TStdStream::ssInput)) return ReadByte();
  TRawKeys raw(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputA(input, &record, 1, &got) || got != 1) return -1;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    // Keys without a character (Shift, the arrows) are no answer.
    const auto key = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
    if (key == 0) continue;
    return key == '\r' ? '\n' : key;
  }
}

bool ReadLine(std::string& line) {
  line.clear();
  int byte = ReadByte();
  if (byte < 0) return false;
  while (byte >= 0 && byte != '\n') {
    line += static_cast<char>(byte);
    byte = ReadByte();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string ConsoleText(std::string_view text) {
  if (text.empty()) return {};
  // The program's texts are in the system's code page; a console may show another one.
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  for (wchar_t& c : wide) {
    if (IsControl(c)) c = L'?';
  }
  const UINT codePage = IsTerminal(TStdStream::ssOutput) ? GetConsoleOutputCP() : GetACP();
  // UTF-8 holds every character and takes no replacement (the call refuses one for it).
  const char* replacement = codePage == CP_UTF8 ? nullptr : "?";
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, replacement, nullptr);
  std::string shown(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), shown.data(),
                      static_cast<int>(shown.size()), replacement, nullptr);
  return shown;
}
