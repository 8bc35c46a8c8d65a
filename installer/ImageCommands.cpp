#include "ImageCommands.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "CarriedFiles.h"
#include "CommandLine.h"
#include "Console.h"
#include "FileCtrl.h"
#include "FileServices.h"
#include "Forms.h"
#include "InstallerImage.h"
#include "Resources.h"
#include "Streams.h"

namespace {

constexpr const char* FormResource = "TFORM1";

// Takes every byte and keeps none: the files are unpacked to nowhere and counted.
class TNullStream : public TStream {
 public:
  int32_t Read(void* /*buffer*/, int32_t /*count*/) override { return 0; }
  int32_t Write(const void* /*buffer*/, int32_t count) override {
    if (count <= 0) return 0;
    FPosition += count;
    FSize = std::max(FSize, FPosition);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? FPosition
                                                            : FSize;
    if (base + offset < 0) return -1;
    FPosition = base + offset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }

 private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

// Compares the bytes written to it, in order, with those of an open file.
class TComparingStream : public TNullStream {
 public:
  explicit TComparingStream(THandle file) : FFile(file) {}

  int32_t Write(const void* buffer, int32_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint8_t chunk[8192];
    for (int32_t done = 0; done < count && !FDiffers;) {
      const int32_t want = std::min<int32_t>(count - done, static_cast<int32_t>(sizeof chunk));
      const int32_t got = FileRead(FFile, chunk, want);
      FDiffers = got != want || !std::equal(chunk, chunk + got, bytes + done);
      done += want;
    }
    return TNullStream::Write(buffer, count);
  }

  // Whether everything written matched and the file holds nothing more.
  bool Same() {
    uint8_t more = 0;
    return !FDiffers && FileRead(FFile, &more, 1) == 0;
  }

 private:
  THandle FFile;
  bool FDiffers = false;
};

struct TImageFile {
  TCarriedFile File;
  int64_t Unpacked = 0;
  // The component's name and its Extension: the name that --extract gives the file.
  std::string ExtractName;
};

void Report(const std::string& programName, const std::string& message,
            const std::string& reason = {}) {
  WriteText(TStdStream::ssError,
            programName + ": " + message + (reason.empty() ? "" : ": " + reason) + "\n");
}

// Every carried file of the image's form, unpacked to nowhere and counted. Raises what
// FindCarriedFiles and UnpackCarriedFile raise.
std::vector<TImageFile> UnpackAll() {
  const std::optional<std::string_view> form = FindResource(FormResource);
  if (!form) throw EReadError(std::string("The image carries no ") + FormResource);
  TReadOnlyMemoryStream description(form->data(), static_cast<int64_t>(form->size()));
  std::vector<TImageFile> files;
  for (TCarriedFile& file : FindCarriedFiles(description)) {
    TNullStream nowhere;
    const int64_t unpacked = UnpackCarriedFile(file, nowhere);
    const std::string name = file.Name + file.Extension;
    files.push_back({std::move(file), unpacked, name});
  }
  return files;
}

std::string PadRight(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The listing: a heading, then one line a file, in columns. Texts of the image are widths in
// their own characters and shown as the terminal shows them.
std::string Listing(const std::vector<TImageFile>& files) {
  struct TRow {
    std::string Cells[5];
  };
  std::vector<TRow> rows = {{{"component", "extracted as", "layout", "stored", "unpacked"}}};
  for (const TImageFile& file : files) {
    rows.push_back({{file.File.Name, file.ExtractName, file.File.Compress ? "compressed" : "plain",
                     std::to_string(file.File.Value.size()), std::to_string(file.Unpacked)}});
  }
  std::size_t widths[5] = {};
  for (const TRow& row : rows) {
    for (int i = 0; i < 5; ++i) widths[i] = std::max(widths[i], row.Cells[i].size());
  }
  std::string text;
  for (const TRow& row : rows) {
    std::string line;
    for (int i = 0; i < 5; ++i) {
      // Names and layout to the left, sizes to the right.
      const std::string cell =
          i < 3 ? PadRight(row.Cells[i], widths[i]) : PadLeft(row.Cells[i], widths[i]);
      line += (i == 0 ? "" : "  ") + (i < 2 ? ConsoleText(cell) : cell);
    }
    text += line + "\n";
  }
  return text;
}

// Runs a command on the image's files; a failure to read them is a bad image.
int WithFiles(const std::string& programName,
              const std::function<int(std::vector<TImageFile>&)>& command) {
  std::vector<TImageFile> files;
  try {
    files = UnpackAll();
  } catch (const Exception& e) {
    Report(programName, e.Message());
    return ExitCodeBadImage;
  }
  return command(files);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsPathDelimiter(folder.back()) ? folder + name : folder + PathDelim + name;
}

// Whether what stands at path is a file (followed through a link) of exactly the file's bytes.
bool HoldsTheSameBytes(const TCarriedFile& file, const std::string& path) {
  TFileHandle existing(FileOpen(path, TFileAccess::Read));
  if (!existing.Valid()) return false;
  TComparingStream comparing(existing.Get());
  UnpackCarriedFile(file, comparing);
  return comparing.Same();
}

int Extract(std::vector<TImageFile>& files, const std::string& folder,
            const std::string& programName) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string shown = ConsoleText(files[i].ExtractName);
    if (!IsPlainFileName(files[i].ExtractName)) {
      Report(programName, files[i].File.Name + " would be extracted as \"" + shown +
                              "\", which is no plain file name; nothing was extracted");
      return ExitCodeBadImage;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (SameText(files[i].ExtractName, files[j].ExtractName)) {
        Report(programName, files[j].File.Name + " and " + files[i].File.Name +
                                " would both be extracted as " + shown + "; nothing was extracted");
        return ExitCodeBadImage;
      }
    }
  }

  if (!IsExistingDirectory(folder) && !CreateDir(folder)) {
    Report(programName, "Cannot create folder " + folder, LastOsErrorText());
    return ExitCodeInstallFailed;
  }
  // What stands in the folder already, before anything is written: only a file of the very
  // bytes may stay, and it is not written again.
  std::vector<bool> there(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string target = JoinPath(folder, files[i].ExtractName);
    if (!EntryExists(target)) continue;
    if (!HoldsTheSameBytes(files[i].File, target)) {
      Report(programName, JoinPath(folder, ConsoleText(files[i].ExtractName)) +
                              " exists and is not this file of the image; nothing was extracted");
      return ExitCodeInstallFailed;
    }
    there[i] = true;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string target = JoinPath(folder, files[i].ExtractName);
    const std::string shownTarget = JoinPath(folder, ConsoleText(files[i].ExtractName));
    if (!there[i]) {
      try {
        TReplacingFileStream out(target);
        UnpackCarriedFile(files[i].File, out);
        out.CommitNew();
      } catch (const Exception& e) {
        Report(programName, e.Message(), e.Reason());
        return ExitCodeInstallFailed;
      }
    }
    WriteText(TStdStream::ssOutput, shownTarget + ": " + std::to_string(files[i].Unpacked) +
                                        " bytes" + (there[i] ? ", there already" : "") + "\n");
  }
  return ExitCodeNormal;
}

}  // namespace

int CheckImage(const std::string& programName) {
  return WithFiles(programName, [](std::vector<TImageFile>& files) {
    int64_t total = 0;
    for (const TImageFile& file : files) total += file.Unpacked;
    WriteText(TStdStream::ssOutput,
              Listing(files) + "The image is sound: its trailer, its checksums and " +
                  std::to_string(files.size()) + " carried file" + (files.size() == 1 ? "" : "s") +
                  ", " + std::to_string(total) + " bytes unpacked.\n");
    return ExitCodeNormal;
  });
}

int ListImage(const std::string& programName) {
  return WithFiles(programName, [](std::vector<TImageFile>& files) {
    WriteText(TStdStream::ssOutput, Listing(files));
    return ExitCodeNormal;
  });
}

int ExtractImage(const std::string& folder, const std::string& programName) {
  return WithFiles(programName, [&](std::vector<TImageFile>& files) {
    return Extract(files, folder, programName);
  });
}
