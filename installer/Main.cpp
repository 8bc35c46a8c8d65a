// The setup program on Linux: the FLTK backend.
#include "FltkWidgetSet.h"
#include "Project1.h"

int main(int argc, char** argv) {
  return RunSetup(argc, argv, [] { return std::unique_ptr<TWidgetSet>(new TFltkWidgetSet); });
}
