// The terminal services where standard input is no terminal (a script's pipe), and the texts of
// an image as a terminal of each encoding gets them. Keys read from a real terminal are driven
// through tmux by tests/e2e/modes_e2e.sh.
#include "Console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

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

// Standard input on a pipe that holds input, for the object's life.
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

}  // namespace
