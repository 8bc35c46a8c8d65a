// The setup program on Windows: the Win32 backend.
#include "Project1.h"
#include "Win32WidgetSet.h"

int main(int argc, char** argv) {
  return RunSetup(argc, argv, [] { return std::unique_ptr<TWidgetSet>(new TWin32WidgetSet); });
}
