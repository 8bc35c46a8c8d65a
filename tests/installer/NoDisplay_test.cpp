// The setup program started where there is no display: it says so in one line on standard
// error, ends with exit code 4, and unpacks nothing. The real demo image is run, in a home and a
// temporary folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

TEST(NoDisplayTest, EndsWithCode4AndOneLineBeforeAnythingIsUnpacked) {
  // A display number that no server holds: neither its socket nor its lock file is there.
  int number = 4242;
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
         access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) {
    ++number;
  }
  const std::string nobody = ":" + std::to_string(number);
  const struct {
    const char* what;
    std::string environment;
    std::string message;
  } cases[] = {
      {"DISPLAY not set", "env -u DISPLAY -u WAYLAND_DISPLAY",
       "tavrix-setup: cannot open display: DISPLAY is not set\n"},
      {"DISPLAY empty", "env -u WAYLAND_DISPLAY DISPLAY=",
       "tavrix-setup: cannot open display: DISPLAY is not set\n"},
      {"no server on the display", "env -u WAYLAND_DISPLAY DISPLAY=" + nobody,
       "tavrix-setup: cannot open display " + nobody + "\n"},
  };
  for (const auto& c : cases) {
    TTempDir home, tmp, logs;
    const TRun run = RunCommand(logs, c.environment + " HOME=" + ShellQuote(home.Path()) +
                                          " TMPDIR=" + ShellQuote(tmp.Path()) + " " +
                                          ShellQuote(TAVRIX_SETUP_IMAGE));
    EXPECT_EQ(run.Status, 4) << c.what;
    EXPECT_EQ(run.Err, c.message) << c.what;
    EXPECT_EQ(run.Out, "") << c.what;
    EXPECT_TRUE(tmp.Names().empty()) << c.what << ": something was unpacked";
    EXPECT_TRUE(home.Names().empty()) << c.what;
  }
}

}  // namespace
