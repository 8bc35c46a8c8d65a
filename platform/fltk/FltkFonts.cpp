#include "FltkFonts.h"

#include "FltkX.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <tuple>

#include "Latin1.h"
#include "SysUtils.h"

namespace {

// The families of each name, best first: the Liberation fonts, which are metric-compatible with
// the fonts the descriptions name, then their Croscore twins, then DejaVu. Later names begin with
// a blank, which FLTK takes off as it takes a style character off the first.
const struct {
  const char* Name;
  const char* Families;
} FamilyNames[] = {
    {"Arial", "Liberation Sans, Arimo, DejaVu Sans"},
    {"MS Sans Serif", "Liberation Sans, Arimo, DejaVu Sans"},
    {"Helvetica", "Liberation Sans, Arimo, DejaVu Sans"},
    {"Times New Roman", "Liberation Serif, Tinos, DejaVu Serif"},
    {"Courier New", "Liberation Mono, Cousine, DejaVu Sans Mono"},
};
constexpr const char* OtherFamilies = "DejaVu Sans, Liberation Sans";

// FLTK names a face by its family after one character for the style.
constexpr char StylePrefix[2][2] = {{' ', 'I'}, {'B', 'P'}};  // [bold][italic]

// The faces registered so far, and their names, which FLTK keeps by pointer.
std::map<std::tuple<std::string, bool, bool>, Fl_Font>& Faces() {
  static std::map<std::tuple<std::string, bool, bool>, Fl_Font> faces;
  return faces;
}
std::deque<std::string>& FaceNames() {
  static std::deque<std::string> names;
  return names;
}

// The program's own fontconfig configuration: the usual font folders and the system's and the
// user's caches of them, and nothing of the desktop's settings, so that text looks the same on
// every machine; reading it takes a millisecond where the system's many files take ten.
constexpr const char* OwnFontConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
</fontconfig>
)";

// Applied to every font that fontconfig hands out: plain pixels in the text's colour only.
constexpr const char* CrispFontsRule = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>false</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
    <edit name="autohint" mode="assign"><bool>false</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
)";

// Draws all text in the server's core font "fixed": every face and size look the same, and
// turned text is drawn level. Clipping and colour are the X graphics context's, as for FLTK's
// own drawing.
class TCoreFontDriver : public Fl_Xlib_Graphics_Driver {
 public:
  void font(Fl_Font face, Fl_Fontsize size) override {
    Fl_Graphics_Driver::font(face, size);
    Load();
  }
  void draw(const char* str, int length, int x, int y) override {
    if (!Load()) return;
    const std::string text = Utf8ToLatin1(std::string_view(str, static_cast<std::size_t>(length)));
    XSetFont(fl_display, fl_gc, FFont->fid);
    XDrawString(fl_display, fl_window, fl_gc, x, y, text.data(), static_cast<int>(text.size()));
  }
  void draw(int /*angle*/, const char* str, int length, int x, int y) override {
    draw(str, length, x, y);
  }
  void rtl_draw(const char* str, int length, int x, int y) override {
    draw(str, length, x - static_cast<int>(width(str, length)), y);
  }
  double width(const char* str, int length) override {
    if (!Load()) return 0;
    const std::string text = Utf8ToLatin1(std::string_view(str, static_cast<std::size_t>(length)));
    return XTextWidth(FFont, text.data(), static_cast<int>(text.size()));
  }
  double width(unsigned int c) override {
    const char latin1 = c <= 0xFF ? static_cast<char>(c) : '?';
    return Load() ? XTextWidth(FFont, &latin1, 1) : 0;
  }
  void text_extents(const char* str, int length, int& dx, int& dy, int& w, int& h) override {
    dx = dy = w = h = 0;
    if (!Load()) return;
    const std::string text = Utf8ToLatin1(std::string_view(str, static_cast<std::size_t>(length)));
    int direction = 0, ascent = 0, descent = 0;
    XCharStruct overall{};
    XTextExtents(FFont, text.data(), static_cast<int>(text.size()), &direction, &ascent, &descent,
                 &overall);
    dx = overall.lbearing;
    dy = -overall.ascent;
    w = overall.rbearing - overall.lbearing;
    h = overall.ascent + overall.descent;
  }
  int height() override { return Load() ? FFont->ascent + FFont->descent : 0; }
  int descent() override { return Load() ? FFont->descent : 0; }

 private:
  bool Load() {
    if (!FFont && fl_display) FFont = XLoadQueryFont(fl_display, "fixed");
    return FFont != nullptr;
  }
  XFontStruct* FFont = nullptr;
};

}  // namespace

const char* FontFamilies(const std::string& name) {
  for (const auto& entry : FamilyNames) {
    if (SameText(name, entry.Name)) return entry.Families;
  }
  return OtherFamilies;
}

Fl_Font FontFace(const TFont& font) {
  const bool bold = font.Style() & FontStyleBit(fsBold);
  const bool italic = font.Style() & FontStyleBit(fsItalic);
  const std::string family = FontFamilies(font.Name());
  auto key = std::make_tuple(family, bold, italic);
  auto found = Faces().find(key);
  if (found != Faces().end()) return found->second;
  const auto face = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(Faces().size()));
  FaceNames().push_back(StylePrefix[bold][italic] + family);
  Fl::set_font(face, FaceNames().back().c_str());
  Faces().emplace(std::move(key), face);
  return face;
}

int FontPixelSize(const TFont& font) {
  const int32_t height = font.Height() < 0 ? -font.Height() : font.Height();
  return height > 0 ? height : 11;
}

void SelectFont(const TFont& font) { fl_font(FontFace(font), FontPixelSize(font)); }

bool InitFonts() {
  // A configuration named in the environment is the user's explicit choice; otherwise the
  // program's own, made current before Xft would load the system's.
  FcConfig* config = nullptr;
  if (std::getenv("FONTCONFIG_FILE") || std::getenv("FONTCONFIG_PATH")) {
    config = FcInit() ? FcConfigGetCurrent() : nullptr;
  } else if ((config = FcConfigCreate())) {
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(OwnFontConfig),
                                        FcTrue) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
      FcConfigDestroy(config);
      config = FcInit() ? FcConfigGetCurrent() : nullptr;
    }
    // Made current, the configuration lives as long as the program.
  }
  const FcFontSet* fonts = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
  if (fonts && fonts->nfont > 0) {
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(CrispFontsRule),
                                   FcFalse);
    return true;
  }
  static TCoreFontDriver coreFonts;
  Fl_Display_Device::display_device()->driver(&coreFonts);
  Fl_Display_Device::display_device()->set_current();
  return false;
}
