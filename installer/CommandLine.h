// The setup program's own command line: which mode it runs in, the usage text, and the table of
// exit codes that the usage text and the README give.
//
// Without arguments the program shows its window. Every other way of running it is asked for on
// the command line, which is read before anything is unpacked or any window is made.
#pragma once

#include <string>
#include <vector>

#include "SysUtils.h"

enum class TSetupMode {
  smWindow,      // no mode given: the window
  smConsole,     // --console: the splash page's texts, the licence and the question in a terminal
  smUnattended,  // --unattended: the install without any interface
  smCheck,       // --check: the image and every carried file verified
  smList,        // --list: the carried files
  smExtract,     // --extract DIR: the carried files unpacked into DIR
  smVersion,     // --version
  smHelp,        // --help (and /? on Windows)
};

struct TSetupOptions {
  TSetupMode Mode = TSetupMode::smWindow;
  // --accept-licence, with --unattended: the user accepts the licence without being shown it.
  bool AcceptLicence = false;
  // --no-start: the installed program is left unstarted (the window, --console, --unattended).
  bool NoStart = false;
  // --extract's folder.
  std::string ExtractFolder;

  bool operator==(const TSetupOptions&) const = default;
};

// A command line that the program does not take; the message says what is wrong with it.
TAVRIX_DECLARE_EXCEPTION(EUsageError, Exception);

// Reads the arguments (without the program's name). --help wins over every other option, once all
// of them are known. Raises EUsageError for an unknown option (one that begins with "-", and on
// Windows one that begins with "/") or any other argument, two modes, --extract without a folder,
// and --accept-licence or --no-start in a mode that has no use for them.
TSetupOptions ParseCommandLine(const std::vector<std::string>& args);

// The text of --help for the program of that name: the options and the exit codes.
std::string UsageText(const std::string& programName);

// The name that the program gives itself in its messages and its usage, from the path of its
// file: the file's name without its folder; on Windows also without the ".exe" (in any case)
// that every program's name ends in, as the system's own commands name themselves.
std::string ProgramName(const std::string& path);

// The exit codes. 0, 1 and 4 are those of the window (Forms.h), 3 that of a damaged image
// (InstallerImage.h); these are the command line's own.
inline constexpr int ExitCodeUsage = 2;
// --unattended without --accept-licence, or any answer but yes to the console's question.
inline constexpr int ExitCodeNotAccepted = 5;
// The install failed (the window's message says why), or --extract could not write its files.
inline constexpr int ExitCodeInstallFailed = 6;
