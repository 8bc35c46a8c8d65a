// bare_fltk_window: a yardstick of startup_bench, an FLTK program linked fully static as the
// setup program is, that does nothing but show one empty window of the installer's size.
//
// With TAVRIX_QUIT_AFTER_FIRST_PAINT=1 in the environment it ends with exit code 0 right after
// the window's first paint, as the setup program does, so that the time from its start to its
// exit is its time to the first paint.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <string>

namespace {

bool GQuit = false;

class TEmptyWindow : public Fl_Double_Window {
 public:
  TEmptyWindow() : Fl_Double_Window(401, 245, "Bare FLTK window") { end(); }

 protected:
  void draw() override {
    fl_rectf(0, 0, w(), h(), 192, 192, 192);
    if (FQuitAfterFirstPaint && !FPainted) GQuit = true;
    FPainted = true;
  }

 private:
  bool FQuitAfterFirstPaint = [] {
    const char* quit = std::getenv("TAVRIX_QUIT_AFTER_FIRST_PAINT");
    return quit && std::string(quit) == "1";
  }();
  bool FPainted = false;
};

}  // namespace

int main() {
  TEmptyWindow window;
  window.show();
  // FLTK paints in Fl::flush, which Fl::wait calls before it sleeps: flushed here instead, the
  // first paint is seen at once, not at the next event.
  for (;;) {
    Fl::flush();
    if (GQuit || !Fl::first_window()) break;
    Fl::wait();
  }
  return 0;
}
