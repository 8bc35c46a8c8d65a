#include "Project1.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "CommandLine.h"
#include "Console.h"
#include "ConsoleSetup.h"
#include "FileServices.h"
#include "Forms.h"
#include "ImageCommands.h"
#include "InstallerImage.h"
#include "ProgramResources.h"
#include "TempFiles.h"
#include "Unit1.h"

namespace {

// The boxes of the modes without a window: the caption, then the text, on standard error.
int BoxOnStandardError(const std::string& text, const std::string& caption, uint32_t /*flags*/) {
  WriteText(TStdStream::ssError, caption + ": " + text + "\n");
  std::fflush(stderr);
  return 1;  // OK
}

int RunMode(const TSetupOptions& options, const std::string& programName) {
  switch (options.Mode) {
    case TSetupMode::smCheck:
      return CheckImage(programName);
    case TSetupMode::smList:
      return ListImage(programName);
    case TSetupMode::smExtract:
      return ExtractImage(options.ExtractFolder, programName);
    case TSetupMode::smConsole:
    case TSetupMode::smUnattended:
      if (!CreateMainForm()) return ExitCodeStartFailed;
      Form1->StartInstalled = !options.NoStart;
      return options.Mode == TSetupMode::smConsole ? RunConsoleSetup(*Form1)
                                                   : RunUnattendedSetup(*Form1);
    default:
      return RunApplication(!options.NoStart);
  }
}

}  // namespace

bool CreateMainForm() {
  try {
    Application->Initialize();
    Form1 = static_cast<TForm1*>(Application->CreateForm(TForm1::StaticClassInfo()));
    return true;
  } catch (const Exception& e) {
    Form1 = nullptr;
    Application->ShowLastChanceException(e);
  } catch (const std::bad_alloc&) {
    Form1 = nullptr;
    Application->ShowLastChanceException(EOutOfMemory(SysConst::SOutOfMemory));
  }
  return false;
}

int RunApplication(bool startInstalled) {
  if (!CreateMainForm()) return ExitCodeStartFailed;
  Form1->StartInstalled = startInstalled;
  try {
    Application->Run();
  } catch (const Exception& e) {
    Form1 = nullptr;
    Application->ShowLastChanceException(e);
    return ExitCodeStartFailed;
  } catch (const std::bad_alloc&) {
    Form1 = nullptr;
    Application->ShowLastChanceException(EOutOfMemory(SysConst::SOutOfMemory));
    return ExitCodeStartFailed;
  }
  return ExitCodeNormal;
}

int RunSetup(int argc, char** argv, TWidgetSetFactory makeWidgetSet) {
  // Before anything is unpacked: a signal that ends the program takes the temporary files along.
  DeleteTempFilesOnTermination();
  const std::string exePath = ExecutableFileName();
  const std::string exeName = exePath.empty() && argc > 0 ? argv[0] : exePath;
  const std::string programName = ProgramName(exeName);

  TSetupOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const EUsageError& e) {
    AttachParentConsole();
    WriteText(TStdStream::ssError,
              programName + ": " + e.Message() + "\n\n" + UsageText(programName));
    return ExitCodeUsage;
  }
  if (options.Mode != TSetupMode::smWindow) AttachParentConsole();
  if (options.Mode == TSetupMode::smHelp) {
    WriteText(TStdStream::ssOutput, UsageText(programName));
    std::fflush(stdout);
    return ExitCodeNormal;
  }
  if (options.Mode == TSetupMode::smVersion) {
    WriteText(TStdStream::ssOutput, programName + " (Tavrix Setup) " + TAVRIX_VERSION +
                                        "\nreads installer images of format " +
                                        std::to_string(ImageFormatVersion) + "\n");
    std::fflush(stdout);
    return ExitCodeNormal;
  }
  if (options.Mode == TSetupMode::smUnattended && !options.AcceptLicence) {
    WriteText(TStdStream::ssError,
              programName +
                  ": the licence agreement is not accepted without --accept-licence; nothing "
                  "was installed\n");
    return ExitCodeNotAccepted;
  }

  // The display only for the window, and first: without one nothing is unpacked, and the user
  // learns why on the terminal, where the install can still go on.
  std::unique_ptr<TWidgetSet> widgetSet;
  if (options.Mode == TSetupMode::smWindow) {
    try {
      widgetSet = makeWidgetSet();
    } catch (const ENoDisplay& e) {
      // A windowed program on Windows reaches a terminal only once it has its starter's console.
      AttachParentConsole();
      WriteText(TStdStream::ssError, programName + ": " + e.Message() + "\n");
      std::fflush(stderr);
      if (!IsTerminal(TStdStream::ssInput) || !IsTerminal(TStdStream::ssOutput)) {
        return ExitCodeNoDisplay;
      }
      if (!OfferConsoleSetup()) return ExitCodeNoDisplay;
      options.Mode = TSetupMode::smConsole;
    }
  }
  TApplication& application = InitApplicationObjects();
  application.SetExeName(exeName);
  if (!widgetSet) application.MessageBoxHook = BoxOnStandardError;

  int exitCode = ExitCodeNormal;
  // The resources compiled into the program first ("HAND"), then those the image carries.
  RegisterProgramResources();
  TImageCheck image = LoadImageResources(exePath);
  if (!image.Ok()) {
    // Nothing has been unpacked: the image is checked before anything is read from it.
    application.MessageBox(image.Message, application.Title(), MB_OK | MB_ICONSTOP);
    exitCode = ExitCodeBadImage;
  } else {
    exitCode = RunMode(options, programName);
  }
  // The forms go with the application: each file source deletes its temporary file.
  DoneApplicationObjects();
  Form1 = nullptr;
  std::fflush(stdout);
  return exitCode;
}
