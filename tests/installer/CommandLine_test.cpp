// The setup program's command line: what each one asks for, and what is refused with which
// message.
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

TSetupOptions Options(TSetupMode mode, bool accept = false, bool noStart = false,
                      std::string folder = {}) {
  TSetupOptions options;
  options.Mode = mode;
  options.AcceptLicence = accept;
  options.NoStart = noStart;
  options.ExtractFolder = std::move(folder);
  return options;
}

TEST(CommandLineTest, EachCommandLineAsksForItsMode) {
  using enum TSetupMode;
  const struct {
    std::vector<std::string> args;
    TSetupOptions options;
  } cases[] = {
      {{}, Options(smWindow)},
      {{"--no-start"}, Options(smWindow, false, true)},
      {{"--console"}, Options(smConsole)},
      {{"--no-start", "--console"}, Options(smConsole, false, true)},
      {{"--unattended", "--accept-licence"}, Options(smUnattended, true)},
      {{"--accept-licence", "--unattended", "--no-start"}, Options(smUnattended, true, true)},
      // Refused later, with its own exit code: it is a licence not accepted, not a wrong line.
      {{"--unattended"}, Options(smUnattended)},
      {{"--check"}, Options(smCheck)},
      {{"--list"}, Options(smList)},
      {{"--extract", "out"}, Options(smExtract, false, false, "out")},
      {{"--extract=out dir"}, Options(smExtract, false, false, "out dir")},
      // A folder whose name looks like an option is still the folder.
      {{"--extract", "--list"}, Options(smExtract, false, false, "--list")},
      {{"--version"}, Options(smVersion)},
      {{"--help"}, Options(smHelp)},
      // --help wins over every other option, once they are all known.
      {{"--console", "--list", "--help"}, Options(smHelp)},
      {{"--help", "--extract"}, Options(smHelp)},
#ifdef _WIN32
      // The system's own way of asking for help, which wins as --help does.
      {{"/?"}, Options(smHelp)},
      {{"--unattended", "/?"}, Options(smHelp)},
#endif
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(ParseCommandLine(c.args), c.options) << line;
  }
}

TEST(CommandLineTest, AWrongCommandLineSaysWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--help", "--bogus"}, "unknown option --bogus"},
      {{"--console=yes"}, "unknown option --console=yes"},
      {{"image.bin"}, "unexpected argument image.bin"},
      {{"-"}, "unexpected argument -"},
#ifdef _WIN32
      // Options begin with "/" too on Windows; only /? is known.
      {{"/S"}, "unknown option /S"},
      {{"/?", "/help"}, "unknown option /help"},
      {{"/"}, "unexpected argument /"},
#else
      {{"/?"}, "unexpected argument /?"},  // the help option of another system
#endif
      {{"--console", "--unattended"}, "--console and --unattended cannot go together"},
      {{"--list", "--list"}, "--list and --list cannot go together"},
      {{"--extract"}, "--extract needs a folder"},
      {{"--extract="}, "--extract needs a folder"},
      {{"--extract", ""}, "--extract needs a folder"},
      {{"--accept-licence"}, "--accept-licence goes with --unattended"},
      {{"--console", "--accept-licence"}, "--accept-licence goes with --unattended"},
      {{"--check", "--no-start"}, "--no-start does not go with --check"},
      {{"--extract", "out", "--no-start"}, "--no-start does not go with --extract"},
      {{"--version", "--no-start"}, "--no-start does not go with --version"},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.args);
      ADD_FAILURE() << c.message << ": taken";
    } catch (const EUsageError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(CommandLineTest, TheUsageGivesEveryOptionAndTheTableOfExitCodes) {
  const std::string usage = UsageText("setup");
  EXPECT_EQ(usage.rfind("Usage: setup ", 0), 0u);
#ifdef _WIN32
  const char* help = "--help, /?";
#else
  const char* help = "--help";
#endif
  for (const char* option : {"--console", "--unattended", "--accept-licence", "--no-start",
                             "--check", "--list", "--extract DIR", "--version", help}) {
    EXPECT_NE(usage.find("\n  " + std::string(option) + "  "), std::string::npos) << option;
  }
  const std::size_t table = usage.find("Exit codes:\n");
  ASSERT_NE(table, std::string::npos);
  std::string codes;
  for (std::size_t at = usage.find('\n', table) + 1; at < usage.size();
       at = usage.find('\n', at) + 1) {
    codes += usage.substr(at + 2, 1);
  }
  EXPECT_EQ(codes, "0123456");
}

TEST(CommandLineTest, TheProgramIsNamedAfterItsFile) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"tavrix-setup", "tavrix-setup"},
#ifdef _WIN32
      {"C:\\Program Files\\Tavrix\\tavrix-setup.exe", "tavrix-setup"},
      {"Z:\\tmp/images\\Setup.EXE", "Setup"},
      {"C:setup-1.2.exe", "setup-1.2"},
      // Only the extension of programs goes, and only as the end of a name.
      {"C:\\images\\setup.exe.bak", "setup.exe.bak"},
      {"C:\\images\\.exe", ".exe"},
#else
      {"/opt/images/tavrix-setup", "tavrix-setup"},
      {"/opt/images/setup.exe", "setup.exe"},
      // A backslash is part of a name here.
      {"/tmp/odd\\name", "odd\\name"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramName(c.path), c.name) << c.path;
}

}  // namespace
