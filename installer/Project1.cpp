#include "Project1.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Forms.h"
#include "InstallerImage.h"
#include "ProgramResources.h"
#include "TempFiles.h"
#include "Unit1.h"

int RunApplication() {
  try {
    Application->Initialize();
    Form1 = static_cast<TForm1*>(Application->CreateForm(TForm1::StaticClassInfo()));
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
  // The display first: without one nothing is unpacked, and the user learns why on the
  // terminal.
  std::unique_ptr<TWidgetSet> widgetSet;
  try {
    widgetSet = makeWidgetSet();
  } catch (const ENoDisplay& e) {
    const auto slash = std::find_if(exeName.rbegin(), exeName.rend(), IsPathDelimiter);
    std::fprintf(stderr, "%s: %s\n", std::string(slash.base(), exeName.end()).c_str(),
                 e.Message().c_str());
    return ExitCodeNoDisplay;
  }
  TApplication& application = InitApplicationObjects();
  application.SetExeName(exeName);

  int exitCode = ExitCodeNormal;
  // The resources compiled into the program first ("HAND"), then those the image carries.
  RegisterProgramResources();
  TImageCheck image = LoadImageResources(exePath);
  if (!image.Ok()) {
    // Nothing has been unpacked: the image is checked before anything is read from it.
    application.MessageBox(image.Message, application.Title(), MB_OK | MB_ICONSTOP);
    exitCode = ExitCodeBadImage;
  } else {
    exitCode = RunApplication();
  }
  // The forms go with the application: each file source deletes its temporary file.
  DoneApplicationObjects();
  Form1 = nullptr;
  return exitCode;
}
