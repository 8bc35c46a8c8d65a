/*
 * Turns the setup program's arguments into TSetupOptions, writes its usage text, and names the
 * program from its path. ParseCommandLine matches each argument against the mode table and reads
 * the two flags along the way. It only notes the first clash among known options and raises it
 * after the loop, so a --help anywhere still wins. Unknown arguments raise at once. UsageText
 * builds its exit-code lines from the same ExitCodes table the file keeps.
 */
#include "CommandLine.h"

#include <algorithm>
#include <string_view>

#include "FileServices.h"
#include "Forms.h"
#include "InstallerImage.h"

namespace {

struct TModeOption {
  const char* Name;
  TSetupMode Mode;
};

// Names are distinct, so an argument matches at most one row; "--extract=DIR" reaches the
// --extract row only through the joined-value test in the parser.
const TModeOption ModeOptions[] = {
    {"--console", TSetupMode::smConsole},
    {"--unattended", TSetupMode::smUnattended},
    {"--check", TSetupMode::smCheck},
    {"--list", TSetupMode::smList},
    {"--extract", TSetupMode::smExtract},
    {"--version", TSetupMode::smVersion},
    {"--help", TSetupMode::smHelp},
#ifdef _WIN32
    // The system's own way of asking a program for help.
    {"/?", TSetupMode::smHelp},
#endif
};

constexpr const char* ExtractOption = "--extract";

// An argument that is meant as an option, known or not: "-x", "--xyz", and on Windows, where
// options begin with "/" as well, "/x".
bool LooksLikeOption(const std::string& arg) {
  // A lone "-" or "/" is too short to be an option, so it is reported as an unexpected argument.
  if (arg.size() < 2) return false;
#ifdef _WIN32
  if (arg[0] == '/') return true;
#endif
  return arg[0] == '-';
}

// The modes in which the program installs, and so may start what it installed.
bool Installs(TSetupMode mode) {
  // smWindow counts here, so with no mode given --no-start is allowed.
  return mode == TSetupMode::smWindow || mode == TSetupMode::smConsole ||
         mode == TSetupMode::smUnattended;
}

struct TExitCodeLine {
  int Code;
  const char* Text;
};

// The one table of exit codes; the README gives the same.
const TExitCodeLine ExitCodes[] = {
    {ExitCodeNormal, "installed, or closed normally"},
    {ExitCodeStartFailed, "the main form could not be built"},
    {ExitCodeUsage, "the command line is wrong"},
    {ExitCodeBadImage, "the program carries no installer, or a damaged one"},
    {ExitCodeNoDisplay, "no display, and no terminal to install in instead"},
    {ExitCodeNotAccepted, "the licence was not accepted"},
    {ExitCodeInstallFailed, "the install failed, or --extract could not write its files"},
};

}  // namespace

TSetupOptions ParseCommandLine(const std::vector<std::string>& args) {
  TSetupOptions options;
  const char* modeName = nullptr;
  bool help = false;
  // What is wrong with a line of known options, unless --help comes in it.
  std::string wrong;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--accept-licence") {
      options.AcceptLicence = true;
      continue;
    }
    if (arg == "--no-start") {
      options.NoStart = true;
      continue;
    }
    // --extract also takes its folder joined to it: --extract=DIR.
    const std::string extractWithValue = std::string(ExtractOption) + "=";
    // For example "--extract=out" gives the folder "out", while "--extract=" gives an empty one
    // and so "--extract needs a folder".
    const bool extractJoined = arg.starts_with(extractWithValue);
    const TModeOption* mode = nullptr;
    for (const TModeOption& option : ModeOptions) {
      if (arg == option.Name || (extractJoined && option.Name == std::string(ExtractOption))) {
        mode = &option;
      }
    }
    if (!mode) {
      // This raises before later arguments are read, so "--xyz --help" fails instead of showing
      // help.
      if (LooksLikeOption(arg)) throw EUsageError("unknown option " + arg);
      throw EUsageError("unexpected argument " + arg);
    }
    if (mode->Mode == TSetupMode::smHelp) {
      help = true;
      continue;
    }
    // For "--console --list" this records "--console and --list cannot go together" but parsing
    // goes on, so a later --help can still win.
    if (modeName && wrong.empty()) {
      wrong = std::string(modeName) + " and " + mode->Name + " cannot go together";
    }
    modeName = mode->Name;
    options.Mode = mode->Mode;
    if (mode->Mode == TSetupMode::smExtract) {
      if (extractJoined) {
        options.ExtractFolder = arg.substr(extractWithValue.size());
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the folder whatever it looks like, so "--extract --help"
        // extracts into a folder named "--help".
        options.ExtractFolder = args[++i];
      }
      // Reached with an empty folder when --extract is the last argument.
      if (options.ExtractFolder.empty() && wrong.empty()) wrong = "--extract needs a folder";
    }
  }
  if (help) {
    // A fresh TSetupOptions, so flags such as --accept-licence given alongside --help are dropped.
    TSetupOptions helpOnly;
    helpOnly.Mode = TSetupMode::smHelp;
    return helpOnly;
  }
  if (!wrong.empty()) throw EUsageError(wrong);
  // These checks run only once no clash was recorded, so they see the single mode given.
  if (options.AcceptLicence && options.Mode != TSetupMode::smUnattended) {
    throw EUsageError("--accept-licence goes with --unattended");
  }
  if (options.NoStart && !Installs(options.Mode)) {
    // modeName is set here: with no mode, the mode is smWindow, which Installs accepts.
    throw EUsageError(std::string("--no-start does not go with ") + modeName);
  }
  return options;
}

std::string UsageText(const std::string& programName) {
  std::string text =
      "Usage: " + programName + " [--console | --unattended --accept-licence] [--no-start]\n" +
      "       " + programName + " --check | --list | --extract DIR | --version | --help\n" +
      "\n"
      "Installs the program that this setup program carries. Without options it shows\n"
      "its window; where there is no display but a terminal, it offers to install in\n"
      "the terminal instead.\n"
      "\n"
      "  --console         install in this terminal: the texts of the setup page, the\n"
      "                    licence a screen at a time, then the question whether you\n"
      "                    accept it\n"
      "  --unattended      install without any question or window, messages on\n"
      "                    standard error; only with --accept-licence\n"
      "  --accept-licence  accept the licence agreement (with --unattended)\n"
      "  --no-start        leave the installed program unstarted\n"
      "  --check           verify the image and every file that it carries\n"
      "  --list            list the carried files: component, extraction name,\n"
      "                    layout, stored and unpacked size\n"
      "  --extract DIR     unpack the carried files into DIR under their extraction\n"
      "                    names, installing nothing; a file that stands there already\n"
      "                    is never replaced (one with the very same bytes is kept)\n"
      "  --version         show the version\n"
#ifdef _WIN32
      "  --help, /?        show this text\n"
#else
      "  --help            show this text\n"
#endif
      "\n"
      "Exit codes:\n";
  for (const TExitCodeLine& line : ExitCodes) {
    text += "  " + std::to_string(line.Code) + "  " + line.Text + "\n";
  }
  return text;
}

std::string ProgramName(const std::string& path) {
  // The reverse search stops at the last delimiter; base() points just past it, or at the start
  // when there is none. For example "/opt/a/tavrix-setup" gives "tavrix-setup".
  const auto delimiter = std::find_if(path.rbegin(), path.rend(), IsPathDelimiter);
  std::string name(delimiter.base(), path.end());
#ifdef _WIN32
  constexpr std::string_view ProgramExtension = ".exe";
  // The strict ">" keeps a file named just ".exe" from becoming an empty name.
  if (name.size() > ProgramExtension.size() &&
      SameText(std::string_view(name).substr(name.size() - ProgramExtension.size()),
               ProgramExtension)) {
    name.resize(name.size() - ProgramExtension.size());
  }
#endif
  return name;
}
