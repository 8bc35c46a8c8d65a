// The demo image's own command line, run as the program that it is, without a display and with a
// home and a temporary folder of its own: the usage, --check on sound and damaged images,
// --list beside mksetup dump, and --extract. None of them may unpack into the temporary folder
// or install anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "InstallerImage.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// One run of a setup program, in a home and a temporary folder that are checked to stay empty.
class ImageModesTest : public ::testing::Test {
 protected:
  TRun Run(const std::string& args, const std::string& image = TAVRIX_SETUP_IMAGE) {
    const TRun run =
        RunCommand(FLogs, "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(FHome.Path()) +
                              " TMPDIR=" + ShellQuote(FTmp.Path()) + " " + ShellQuote(image) + " " +
                              args + " </dev/null");
    EXPECT_EQ(FTmp.Names(), std::vector<std::string>{}) << args << ": something was unpacked";
    EXPECT_EQ(FHome.Names(), std::vector<std::string>{}) << args << ": something was installed";
    return run;
  }

  // A copy of the image under its own name in a folder of its own, so that its messages name
  // it as they name the original; edit changes its bytes.
  std::string Copy(const std::function<void(std::string&)>& edit) {
    const TBytes bytes = ReadWholeFile(TAVRIX_SETUP_IMAGE);
    std::string image(bytes.begin(), bytes.end());
    edit(image);
    const std::string folder = FFiles / std::to_string(FCopies++);
    fs::create_directory(folder);
    const std::string path = folder + "/tavrix-setup";
    WriteWholeFile(path, TBytes(image.begin(), image.end()));
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  TTempDir FFiles;

 private:
  TTempDir FHome, FTmp, FLogs;
  int FCopies = 0;
};

uint64_t TrailerField(const std::string& image, int64_t at) {
  return LoadLE64(
      reinterpret_cast<const uint8_t*>(image.data() + image.size() - ImageTrailerSize + at));
}

TEST_F(ImageModesTest, AWrongCommandLineGetsTheUsageOnStandardErrorAndNothingHappens) {
  const std::string usage = Run("--help").Out;
  ASSERT_EQ(usage.rfind("Usage: tavrix-setup ", 0), 0u) << usage;
  EXPECT_NE(usage.find("\nExit codes:\n  0  "), std::string::npos) << usage;
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--bogus", "unknown option --bogus"},
      {"extra", "unexpected argument extra"},
      {"--console --list", "--console and --list cannot go together"},
      {"--extract", "--extract needs a folder"},
  };
  for (const auto& c : cases) {
    const TRun run = Run(c.args);
    EXPECT_EQ(run.Status, 2) << c.args;
    EXPECT_EQ(run.Err, "tavrix-setup: " + std::string(c.message) + "\n\n" + usage) << c.args;
    EXPECT_EQ(run.Out, "") << c.args;
  }
  const TRun version = Run("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out.rfind("tavrix-setup (Tavrix Setup) ", 0), 0u) << version.Out;
}

// The checks of the trailer and the checksums, and then each carried file unpacked: a file that
// cannot be unpacked is found even where the checksums are sound (the image was made so). Each
// refusal is the message that the window would give, and mksetup dump gives the same for the
// image's own damage.
TEST_F(ImageModesTest, CheckFindsEachKindOfDamage) {
  const struct {
    const char* what;
    std::function<void(std::string&)> edit;
    int status;
    const char* message;  // nullptr: the image's own message, as mksetup dump gives it
  } cases[] = {
      {"a sound image", [](std::string&) {}, 0, ""},
      {"a byte of the block flipped",
       [](std::string& image) {
         image[TrailerField(image, 16) + TrailerField(image, 24) / 2] ^= 0xFF;
       },
       3, nullptr},
      {"cut short", [](std::string& image) { image.resize(image.size() - 100); }, 3, nullptr},
      {"a container of the wrong type, the checksums made anew",
       [](std::string& image) {
         const uint64_t offset = TrailerField(image, 16), size = TrailerField(image, 24);
         std::string block = image.substr(offset, size);
         const std::size_t at = block.find("PMCS10");
         ASSERT_NE(at, std::string::npos);
         block[at + 5] = '1';
         const std::string program = image.substr(0, offset);
         image = program + block +
                 MakeImageTrailer(Crc32(program.data(), program.size()), offset, block);
       },
       3, "Error reading FileSource1.FileData: Wrong file type"},
  };
  for (const auto& c : cases) {
    const std::string image = Copy(c.edit);
    const TRun run = Run("--check", image);
    EXPECT_EQ(run.Status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_NE(run.Out.find("\nThe image is sound: its trailer, its checksums and 2 carried "
                             "files, "),
                std::string::npos)
          << run.Out;
      EXPECT_EQ(run.Err, "") << c.what;
      continue;
    }
    EXPECT_EQ(run.Out, "") << c.what;
    std::string message = c.message ? c.message : "";
    if (!c.message) {
      const TRun dump = RunCommand(FFiles, ShellQuote(MKSETUP) + " dump " + ShellQuote(image));
      EXPECT_EQ(dump.Status, 1) << c.what;
      message = dump.Err.substr(("mksetup: " + image + ": ").size());
      message.pop_back();
    }
    EXPECT_EQ(run.Err, "tavrix-setup: " + message + "\n") << c.what;
  }
  const TRun bare = Run("--check", SETUP_STUB);
  EXPECT_EQ(bare.Status, 3);
  EXPECT_EQ(bare.Err, "setup-stub: This setup program carries no installer.\n");
}

// --list and mksetup dump read the same image: the same file sources, in the same order, with
// the same extensions, layouts and stored sizes; and the files unpack to the demo's own sizes.
TEST_F(ImageModesTest, ListAgreesWithMksetupDump) {
  const TRun list = Run("--list");
  ASSERT_EQ(list.Status, 0) << list.Err;
  std::istringstream rows(list.Out);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(std::regex_replace(line, std::regex(" +"), " "),
            "component extracted as layout stored unpacked");
  struct TRow {
    std::string Name, ExtractedAs, Layout;
    long long Stored = 0, Unpacked = 0;
  };
  std::vector<TRow> listed;
  while (std::getline(rows, line)) {
    std::istringstream cells(line);
    TRow row;
    cells >> row.Name >> row.ExtractedAs >> row.Layout >> row.Stored >> row.Unpacked;
    EXPECT_TRUE(cells && cells.peek() == EOF) << line;
    listed.push_back(row);
  }

  const TRun dump =
      RunCommand(FFiles, ShellQuote(MKSETUP) + " dump " + ShellQuote(TAVRIX_SETUP_IMAGE));
  ASSERT_EQ(dump.Status, 0) << dump.Err;
  // Each file source's properties, as the dump gives them.
  const std::regex object("object (\\w+): TFileSource\\n((?:    [^\\n]*\\n)*)  end");
  const auto property = [](const std::string& properties, const std::string& name) {
    std::smatch m;
    return std::regex_search(properties, m, std::regex("    " + name + " = ([^\\n]*)\\n"))
               ? m[1].str()
               : std::string("(none)");
  };
  std::vector<TRow> dumped;
  for (std::sregex_iterator it(dump.Out.begin(), dump.Out.end(), object), end; it != end; ++it) {
    const std::string name = (*it)[1], properties = (*it)[2];
    const std::string extension =
        std::regex_replace(property(properties, "Extension"), std::regex("^'(.*)'$"), "$1");
    std::smatch size;
    const std::string data = property(properties, "FileData");
    EXPECT_TRUE(
        std::regex_match(data, size, std::regex("\\{ (\\d+) bytes: [0-9A-F]+\\.\\.\\. \\}")))
        << data;
    dumped.push_back({name, name + extension,
                      property(properties, "Compress") == "True" ? "compressed" : "plain",
                      size.empty() ? -1 : std::stoll(size[1]), 0});
  }
  ASSERT_EQ(dumped.size(), 2u) << dump.Out;
  ASSERT_EQ(listed.size(), dumped.size()) << list.Out;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].Name, dumped[i].Name);
    EXPECT_EQ(listed[i].ExtractedAs, dumped[i].ExtractedAs);
    EXPECT_EQ(listed[i].Layout, dumped[i].Layout);
    EXPECT_EQ(listed[i].Stored, dumped[i].Stored);
  }
  EXPECT_EQ(listed[0].Unpacked, static_cast<long long>(fs::file_size(TAVRIX_DEMO)));
  EXPECT_EQ(listed[1].Unpacked, static_cast<long long>(fs::file_size(TAVRIX_LICENCE)));
}

TEST_F(ImageModesTest, ExtractWritesTheCarriedFilesAndReplacesNothingElse) {
  const std::string out = FFiles / "out";
  const std::string program = out + "/FileSource1.exe", licence = out + "/FileSource2.txt";
  const std::string report = program + ": " + std::to_string(fs::file_size(TAVRIX_DEMO)) +
                             " bytes%\n" + licence + ": " +
                             std::to_string(fs::file_size(TAVRIX_LICENCE)) + " bytes%\n";
  const auto reported = [&](const char* note) {
    return std::regex_replace(report, std::regex("%"), note);
  };

  TRun run = Run("--extract " + ShellQuote(out));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, reported(""));
  EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"FileSource1.exe", "FileSource2.txt"}));
  EXPECT_EQ(ReadWholeFile(program), ReadWholeFile(TAVRIX_DEMO));
  EXPECT_EQ(ReadWholeFile(licence), ReadWholeFile(TAVRIX_LICENCE));

  // Again: the very same files are there already and are left as they are.
  const TEntryState before = EntryState(program);
  run = Run("--extract=" + ShellQuote(out));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, reported(", there already"));
  EXPECT_EQ(EntryState(program), before);

  // Anything else under one of the names stops the extraction before anything is written.
  std::vector<std::pair<std::string, bool (*)(const std::string&)>> kinds = {
      {"a file of other bytes", [](const std::string& path) {
         WriteWholeFile(path, BytesOf("the user's own notes"));
         return true;
       }}};
  for (const TForeignEntry& foreign : ForeignEntries()) {
    kinds.emplace_back(foreign.Kind, foreign.Make);
  }
  int n = 0;
  for (const auto& [kind, make] : kinds) {
    const std::string folder = FFiles / ("foreign" + std::to_string(n++));
    fs::create_directory(folder);
    if (!make(folder + "/FileSource2.txt")) continue;
    const std::vector<std::string> names = ListFolder(folder);
    const TEntryState state = EntryState(folder + "/FileSource2.txt");
    run = Run("--extract " + ShellQuote(folder));
    EXPECT_EQ(run.Status, 6) << kind;
    EXPECT_EQ(run.Err, "tavrix-setup: " + folder +
                           "/FileSource2.txt exists and is not this file of the image; nothing "
                           "was extracted\n")
        << kind;
    EXPECT_EQ(ListFolder(folder), names) << kind;
    EXPECT_EQ(EntryState(folder + "/FileSource2.txt"), state) << kind;
  }

  // A folder that cannot be made.
  WriteWholeFile(FFiles / "a file", BytesOf("in the way"));
  run = Run("--extract " + ShellQuote(FFiles / "a file"));
  EXPECT_EQ(run.Status, 6);
  EXPECT_EQ(run.Err,
            "tavrix-setup: Cannot create folder " + (FFiles / "a file") + ": File exists\n");
}

}  // namespace
