// The terminal services where standard input is no terminal (a script's pipe), the texts of an
// image as a terminal of each encoding gets them, and on Windows a console of the test's own:
// keys and lines put into its input, text read back from its screen. Keys read from a real
// terminal are driven through tmux by tests/e2e/modes_e2e.sh (and under Wine by
// modes_e2e_wine.sh).
#include "Console.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "WinApi.h"
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

#ifndef _WIN32

// Sets the locale's variables for the object's life, and puts them back afterwards.
class TLocaleVariables {
 public:
  TLocaleVariables(const char* all, const char* ctype, const char* lang) {
    const char* values[] = {all, ctype, lang};
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(Names[i]);
      if (old) FOld[i] = old;
      if (values[i]) {
        setenv(Names[i], values[i], 1);
      } else {
        unsetenv(Names[i]);
      }
    }
  }
  ~TLocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      if (FOld[i]) {
        setenv(Names[i], FOld[i]->c_str(), 1);
      } else {
        unsetenv(Names[i]);
      }
    }
  }

 private:
  static constexpr const char* Names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> FOld[3];
};

TEST(ConsoleTest, TextsOfTheImageInTheTerminalsEncodingAndWithoutCommands) {
  // "TAVRIX(R) ", a tab, an escape sequence that would clear the screen, a C1 control, DEL.
  const std::string text = "TAVRIX\xAE \t\x1B[2J\x9B\x7F";
  const struct {
    const char* all;
    const char* ctype;
    const char* lang;
    std::string shown;
  } cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", "TAVRIX\xC2\xAE \t?[2J??"},
      {nullptr, nullptr, "C.utf8", "TAVRIX\xC2\xAE \t?[2J??"},
      {nullptr, nullptr, "de_DE.ISO-8859-1", "TAVRIX\xAE \t?[2J??"},
      // Without a charset that says otherwise, anything beyond ASCII cannot be shown.
      {nullptr, nullptr, "C", "TAVRIX? \t?[2J??"},
      {nullptr, nullptr, nullptr, "TAVRIX? \t?[2J??"},
      // LC_ALL before LC_CTYPE before LANG.
      {"C", "en_GB.UTF-8", "en_GB.UTF-8", "TAVRIX? \t?[2J??"},
      {nullptr, "en_GB.UTF-8", "C", "TAVRIX\xC2\xAE \t?[2J??"},
      {"", "fr_FR.latin1", "C.UTF-8", "TAVRIX\xAE \t?[2J??"},
  };
  for (const auto& c : cases) {
    TLocaleVariables locale(c.all, c.ctype, c.lang);
    EXPECT_EQ(ConsoleText(text), c.shown)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

#endif

// Standard input on a pipe that holds input, for the object's life.
#ifdef _WIN32
class TPipedInput {
 public:
  explicit TPipedInput(const std::string& input) {
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0)) return;
    DWORD wrote = 0;
    FOk = WriteFile(writer, input.data(), static_cast<DWORD>(input.size()), &wrote, nullptr) &&
          wrote == input.size();
    CloseHandle(writer);
    FReader = reader;
    SetStdHandle(STD_INPUT_HANDLE, reader);
  }
  ~TPipedInput() {
    SetStdHandle(STD_INPUT_HANDLE, FSaved);
    if (FReader) CloseHandle(FReader);
  }
  bool Ok() const { return FOk; }

 private:
  bool FOk = false;
  HANDLE FSaved = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE FReader = nullptr;
};
#else
class TPipedInput {
 public:
  explicit TPipedInput(const std::string& input) {
    int fds[2];
    if (pipe(fds) != 0) return;
    FOk = write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fds[1]);
    FSaved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
  }
  ~TPipedInput() {
    dup2(FSaved, STDIN_FILENO);
    close(FSaved);
  }
  bool Ok() const { return FOk; }

 private:
  bool FOk = false;
  int FSaved = -1;
};
#endif

TEST(ConsoleTest, KeysAndLinesFromAScriptFollowOneAnother) {
  TPipedInput input("q\nyes\r\nno end");
  ASSERT_TRUE(input.Ok());
  EXPECT_FALSE(IsTerminal(TStdStream::ssInput));
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_EQ(ReadKey(), '\n') << "nothing is read ahead";
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "yes") << "CR LF ends a line as LF does";
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "no end") << "the last line needs no line end";
  EXPECT_FALSE(ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_EQ(ReadKey(), -1);
}

#ifdef _WIN32

// The texts of an image in the system's code page as the program's other texts are: the
// characters stay (0x80 to 0x9F are characters of the code page), the controls go.
TEST(ConsoleTest, TextsOfTheImageKeepTheCodePageAndLoseTheirControls) {
  if (GetACP() != 1252) GTEST_SKIP() << "the texts below are of code page 1252, not " << GetACP();
  // "TAVRIX(R) ", a tab, an escape sequence that would clear the screen, the euro sign, a byte
  // that the code page leaves undefined, DEL.
  EXPECT_EQ(ConsoleText("TAVRIX\xAE \t\x1B[2J\x80\x81\x7F"), "TAVRIX\xAE \t?[2J\x80??");
  EXPECT_EQ(ConsoleText(""), "");
}

// The console that the test program runs in, on the standard handles for the object's life, its
// screen blank and its input empty: keys go into its input as a keyboard puts them, and its
// screen can be read. CTest starts the program with a console that has no window (launch
// --no-window), which needs no display under Wine; started without one, the program makes one.
class TOwnConsole {
 public:
  TOwnConsole() {
    for (int i = 0; i < 3; ++i) FSaved[i] = GetStdHandle(Ids[i]);
    FInput = Open("CONIN$");
    if (FInput == INVALID_HANDLE_VALUE && AllocConsole()) FInput = Open("CONIN$");
    FOutput = Open("CONOUT$");
    if (!Ok()) return;
    SetStdHandle(STD_INPUT_HANDLE, FInput);
    SetStdHandle(STD_OUTPUT_HANDLE, FOutput);
    SetStdHandle(STD_ERROR_HANDLE, FOutput);
    FlushConsoleInputBuffer(FInput);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(FOutput, &info);
    DWORD written = 0;
    FillConsoleOutputCharacterW(FOutput, L' ', info.dwSize.X * info.dwSize.Y, COORD{0, 0},
                                &written);
    SetConsoleCursorPosition(FOutput, COORD{0, 0});
    GetConsoleMode(FInput, &FInputMode);
  }
  ~TOwnConsole() {
    for (int i = 0; i < 3; ++i) SetStdHandle(Ids[i], FSaved[i]);
    if (Ok()) SetConsoleMode(FInput, FInputMode);
    for (HANDLE handle : {FInput, FOutput}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  }
  TOwnConsole(const TOwnConsole&) = delete;
  TOwnConsole& operator=(const TOwnConsole&) = delete;

  bool Ok() const { return FInput != INVALID_HANDLE_VALUE && FOutput != INVALID_HANDLE_VALUE; }
  HANDLE Output() const { return FOutput; }

  // A key pressed, and released unless told otherwise; or only released.
  void Key(WORD virtualKey, wchar_t character, bool press = true, bool release = true) {
    INPUT_RECORD records[2]{};
    DWORD count = 0;
    for (const bool down : {true, false}) {
      if (down ? !press : !release) continue;
      KEY_EVENT_RECORD& key = records[count++].Event.KeyEvent;
      records[count - 1].EventType = KEY_EVENT;
      key.bKeyDown = down;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = virtualKey;
      key.uChar.UnicodeChar = character;
    }
    DWORD wrote = 0;
    EXPECT_TRUE(WriteConsoleInputW(FInput, records, count, &wrote) && wrote == count);
  }
  // A line typed and ended with Enter.
  void Type(const std::string& text) {
    for (char c : text) Key(static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c), c);
    Key(VK_RETURN, L'\r');
  }

  // The characters of a row of the screen buffer, without the blanks at its end.
  std::wstring Row(SHORT row) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(FOutput, &info)) return L"(no screen buffer)";
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(FOutput, line.data(), info.dwSize.X, COORD{0, row}, &got);
    line.resize(got);
    return line.substr(0, line.find_last_not_of(L' ') + 1);
  }

  DWORD InputMode() const {
    DWORD mode = 0;
    GetConsoleMode(FInput, &mode);
    return mode;
  }

 private:
  static HANDLE Open(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  static constexpr DWORD Ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE FSaved[3] = {};
  HANDLE FInput = INVALID_HANDLE_VALUE;
  HANDLE FOutput = INVALID_HANDLE_VALUE;
  DWORD FInputMode = 0;
};

// The console's own code page is most often not the system's (437 or 850 beside 1252): the text
// goes in wide characters, so that the image's "(R)" and the euro sign show as themselves.
TEST(ConsoleTest, TextWrittenToAConsoleShowsItsCharactersWhateverTheConsolesCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the texts below are of code page 1252, not " << GetACP();
  TOwnConsole console;
  ASSERT_TRUE(console.Ok()) << "no console: " << GetLastError();
  SetConsoleOutputCP(437);  // has neither the (C), the (R) nor the euro sign
  for (TStdStream stream : {TStdStream::ssInput, TStdStream::ssOutput, TStdStream::ssError}) {
    EXPECT_TRUE(IsTerminal(stream)) << static_cast<int>(stream);
  }
  // The streams are a console's already: they stay as they are.
  AttachParentConsole();
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), console.Output());

  WriteText(TStdStream::ssOutput, "TAVRIX\xAE \xA9 \x80\nnext");
  WriteText(TStdStream::ssError, " line\n");
  EXPECT_EQ(console.Row(0), L"TAVRIX\u00AE \u00A9 \u20AC");
  EXPECT_EQ(console.Row(1), L"next line");

  // The size is that of the console's window, where the console lets the test set one.
  const SMALL_RECT window{0, 0, 59, 19};
  if (SetConsoleWindowInfo(console.Output(), TRUE, &window)) {
    const TTerminalSize size = TerminalSize();
    EXPECT_EQ(size.Rows, 20);
    EXPECT_EQ(size.Columns, 60);
  }
}

TEST(ConsoleTest, KeysFromAConsoleComeAsTheyArePressedAndLinesEndWithEnter) {
  TOwnConsole console;
  ASSERT_TRUE(console.Ok()) << "no console: " << GetLastError();
  const DWORD mode = console.InputMode();
  EXPECT_NE(mode & ENABLE_LINE_INPUT, 0u);
  // Enter let go of after starting the program, Shift, then "q" and Enter: only the keys that
  // give a character count, as they are pressed.
  console.Key(VK_RETURN, L'\r', false);
  console.Key(VK_SHIFT, 0);
  console.Key('Q', L'q', true, false);
  console.Key(VK_RETURN, L'\r');
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_EQ(ReadKey(), '\n');
  EXPECT_EQ(console.InputMode(), mode) << "the console's modes are left as they were";

  // The answer to a question: a line that the console edits and ends with "\r\n".
  console.Type("yes");
  console.Type("No");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "yes");
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "No");
  EXPECT_EQ(console.InputMode(), mode);
}

#endif

}  // namespace
