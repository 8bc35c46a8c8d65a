/*
 * Test helpers for files, temporary folders and child commands, each written once for Windows and
 * once for POSIX behind _WIN32. TTempDir makes a uniquely named folder under the system temporary
 * folder, can point TMP or TMPDIR at it for its lifetime, and removes the whole tree on
 * destruction. EntryState snapshots a path's kind, mode, identity and contents so two moments can
 * be compared. ForeignEntries makes entries of various kinds at a path for code under test to
 * meet. RunCommand runs a command line with its output caught in files inside a TTempDir. Failures
 * while setting up throw std::runtime_error, while a missing system file adds a test failure and
 * the test goes on.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "WinApi.h"
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

TBytes ReadWholeFile(const std::string& path) {
#ifdef _WIN32
  // Shared every way, so that a file that the code under test holds (with DELETE access, not
  // shared) can be read too.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
  TBytes bytes;
  char buffer[65536];
  DWORD got = 0;
  // Reads in 64 KiB chunks until ReadFile fails or returns no bytes.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  CloseHandle(file);
  return bytes;
#else
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file throws; an empty file gives no bytes.
  if (!in) throw std::runtime_error("cannot read " + path);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#endif
}

void WriteWholeFile(const std::string& path, const TBytes& bytes) {
  // An existing file is truncated; a path that cannot be opened throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TBytes BytesOf(const std::string& text) { return TBytes(text.begin(), text.end()); }

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  // Throws std::filesystem::error for a folder that cannot be listed; names are sorted so the
  // order does not depend on the file system.
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32

namespace {

bool GetVariable(const char* name, std::string& value) {
  char buffer[32768];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // False when the variable is unset or its value does not fit the buffer.
  if (length == 0 || length >= sizeof buffer) return false;
  value.assign(buffer, length);
  return true;
}

}  // namespace

TTempDir::TTempDir(bool pointTmpDir) {
  // Taken once, before any TTempDir pointed TMP elsewhere, so folders never nest.
  static const std::string base = [] {
    char buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) throw std::runtime_error("no temporary folder");
    return std::string(buffer, length);
  }();
  // Seeded with the process id as well, so test programs running side by side do not draw the same
  // names.
  static std::mt19937 random{std::random_device{}() ^ GetCurrentProcessId()};
  // Names are tavrix-test- plus eight hex digits; a name already taken is drawn again, up to 101
  // tries before throwing.
  for (int attempt = 0;; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "tavrix-test-%08X", static_cast<unsigned>(random()));
    FPath = base + name;
    if (CreateDirectoryA(FPath.c_str(), nullptr)) break;
    if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
  }
  if (pointTmpDir) {
    // GetTempPathA looks at TMP first.
    FPointedTmpDir = true;
    FHadTmpDir = GetVariable("TMP", FOldTmpDir);
    SetEnvironmentVariableA("TMP", FPath.c_str());
  }
}

TTempDir::~TTempDir() {
  // A null value removes TMP when there was none before.
  if (FPointedTmpDir) SetEnvironmentVariableA("TMP", FHadTmpDir ? FOldTmpDir.c_str() : nullptr);
  std::error_code ec;
  // Make read-only entries removable again before removing the tree.
  for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(FPath, ec);
}

TEntryState EntryState(const std::string& path) {
  TEntryState state;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return state;
  // Kind 3 is a reparse point (a link), 2 a folder, 1 a file; a missing path leaves the state
  // default-constructed.
  state.Kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? 3
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? 2
                                                                : 1;
  state.Mode = attributes & FILE_ATTRIBUTE_READONLY;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and backup semantics
  // allow folders to be opened.
  const HANDLE file = CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)) {
    // The file index stands in for an inode: two names of one file give the same number.
    state.Inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (state.Kind == 1) state.Bytes = ReadWholeFile(path);
  return state;
}

#else

TTempDir::TTempDir(bool pointTmpDir) {
  // Taken once, before any TTempDir pointed TMPDIR elsewhere, so folders never nest.
  static const fs::path base = fs::temp_directory_path();
  std::string pattern = (base / "tavrix-test-XXXXXX").string();
  // mkdtemp replaces the six Xs in place and makes the folder with mode 0700; pattern's buffer
  // carries the result.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
  if (pointTmpDir) {
    FPointedTmpDir = true;
    if (const char* old = std::getenv("TMPDIR")) {
      FHadTmpDir = true;
      FOldTmpDir = old;
    }
    // The previous value, or its absence, is kept so the destructor can restore it.
    setenv("TMPDIR", FPath.c_str(), 1);
  }
}

TTempDir::~TTempDir() {
  if (FPointedTmpDir) {
    if (FHadTmpDir)
      setenv("TMPDIR", FOldTmpDir.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::error_code ec;
  // Make read-only entries removable again before removing the tree.
  for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The iterator yields a folder before descending into it, so adding owner read, write and
    // search here lets it be entered and its entries removed; errors are ignored through ec.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(FPath, ec);
}

TEntryState EntryState(const std::string& path) {
  TEntryState state;
  struct stat st {};
  // lstat describes a link itself; a missing path leaves the state default-constructed.
  if (lstat(path.c_str(), &st) != 0) return state;
  // Kind holds the raw S_IFMT bits, such as 0100000 for a regular file, and Mode holds the
  // permission, setuid, setgid and sticky bits.
  state.Kind = st.st_mode & S_IFMT;
  state.Inode = st.st_ino;
  state.Mode = st.st_mode & 07777;
  if (S_ISREG(st.st_mode)) state.Bytes = ReadWholeFile(path);
  if (S_ISLNK(st.st_mode)) state.LinkTarget = fs::read_symlink(path).string();
  return state;
}

#endif

std::string TTempDir::operator/(const std::string& name) const {
  // Only the name's slashes become PathDelim, so on Windows "a/b" gives FPath\a\b while FPath
  // itself stays as it is.
  std::string path = FPath + PathDelim + name;
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(FPath.size()), path.end(), '/',
               PathDelim);
  return path;
}

bool MakeReadOnly(const std::string& path) {
#ifdef _WIN32
  // Replaces all other attributes with read-only alone.
  return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
  return chmod(path.c_str(), 0444) == 0;
#endif
}

std::string AccessDeniedText() {
#ifdef _WIN32
  // Sets the OS error and formats it with LastOsErrorText, giving the platform's own wording for a
  // refused access.
  SetLastError(ERROR_ACCESS_DENIED);
#else
  errno = EACCES;
#endif
  return LastOsErrorText();
}

std::string AlreadyExistsText() {
#ifdef _WIN32
  // As AccessDeniedText, for a name that already exists.
  SetLastError(ERROR_ALREADY_EXISTS);
#else
  errno = EEXIST;
#endif
  return LastOsErrorText();
}

void PrintTo(const TEntryState& state, std::ostream* os) {
  *os << "{kind " << std::oct << state.Kind << ", mode " << state.Mode << std::dec << ", inode "
      << state.Inode << ", " << state.Bytes.size() << " bytes";
  if (!state.LinkTarget.empty()) *os << ", link to " << state.LinkTarget;
  *os << "}";
}

#ifdef _WIN32

// Windows has the attribute, and folders; links need a privilege that programs do not have, and
// pipes and devices cannot be put under a name in a folder.
const std::vector<TForeignEntry>& ForeignEntries() {
  // Stands for a kind that cannot be made here; its false result lets a test skip that entry.
  static const auto cannot = [](const std::string&) { return false; };
  static const std::vector<TForeignEntry> entries = {
      {"a read-only file",
       [](const std::string& path) {
         WriteWholeFile(path, BytesOf("someone's file"));
         return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
       }},
      {"a link to a file", cannot},
      {"a dangling link", cannot},
      {"a link to a folder", cannot},
      {"a folder",
       [](const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }},
      {"a pipe", cannot},
      {"a device", cannot},
  };
  return entries;
}

#else

const std::vector<TForeignEntry>& ForeignEntries() {
  static const std::vector<TForeignEntry> entries = {
      {"a read-only file",
       [](const std::string& path) {
         // Each maker returns true only when the entry now exists at path.
         WriteWholeFile(path, BytesOf("someone's file"));
         return chmod(path.c_str(), 0444) == 0;
       }},
      {"a link to a file",
       [](const std::string& path) {
         // The target sits beside the link at path plus .target.
         WriteWholeFile(path + ".target", BytesOf("the file linked to"));
         return symlink((path + ".target").c_str(), path.c_str()) == 0;
       }},
      {"a dangling link",
       [](const std::string& path) {
         // The .target is never made, so the link points at nothing.
         return symlink((path + ".target").c_str(), path.c_str()) == 0;
       }},
      {"a link to a folder",
       [](const std::string& path) {
         return mkdir((path + ".target").c_str(), 0755) == 0 &&
                symlink((path + ".target").c_str(), path.c_str()) == 0;
       }},
      {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }},
      {"a pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
      {"a device",  // the null device, under a name of the test's own
       [](const std::string& path) {
         // Making a device node usually needs a privilege; without one mknod fails and this
         // returns false.
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       }},
  };
  return entries;
}

#endif

namespace {
std::string FirstExisting(std::initializer_list<const char*> candidates, std::uintmax_t minSize) {
  for (const char* c : candidates) {
    std::error_code ec;
    // The first candidate that is a regular file of at least minSize bytes; errors from either
    // check count as not found.
    if (fs::is_regular_file(c, ec) && fs::file_size(c, ec) >= minSize) return c;
  }
  // The test is marked failed but goes on, with an empty path.
  ADD_FAILURE() << "none of the expected system files is present";
  return {};
}
}  // namespace

// On Windows the tests run under Wine, which shows the machine's own file system as drive Z:.
#ifdef _WIN32
#define TAVRIX_HOST_ROOT "Z:"
#else
// String-literal concatenation joins the root to each path, giving Z:/usr/bin/bash under Wine.
#define TAVRIX_HOST_ROOT ""
#endif

std::string SystemLicenceText() {
  return FirstExisting({TAVRIX_HOST_ROOT "/usr/share/common-licenses/GPL-3",
                        TAVRIX_HOST_ROOT "/usr/share/common-licenses/GPL-2"},
                       10000);
}

std::string SystemLargeProgram() {
  return FirstExisting({TAVRIX_HOST_ROOT "/usr/bin/bash", TAVRIX_HOST_ROOT "/bin/bash",
                        TAVRIX_HOST_ROOT "/usr/bin/perl", TAVRIX_HOST_ROOT "/usr/bin/cmake"},
                       1000000);
}

std::string SystemSmallProgram() {
  return FirstExisting({TAVRIX_HOST_ROOT "/usr/bin/true", TAVRIX_HOST_ROOT "/bin/true",
                        TAVRIX_HOST_ROOT "/usr/bin/ls", TAVRIX_HOST_ROOT "/bin/ls"},
                       1000);
}

#ifdef _WIN32

std::string ShellQuote(const std::string& text) {
  // The quoting of the C run-time's command-line parser: backslashes double only before a quote.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote double and one more escapes the quote: a\"b becomes "a\\\"b".
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  return quoted + "\"";
}

TRun RunCommand(const TTempDir& dir, const std::string& commandLine) {
  const std::string out = dir / "stdout.log", err = dir / "stderr.log";
  // Inheritable handles, passed on through CreateProcessA's TRUE, let the child write into the log
  // files.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto create = [&](const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE outFile = create(out), errFile = create(err);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outFile;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  TRun run;
  // If the process cannot start, Status keeps the TRun default and the logs stay empty.
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) run.Status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outFile);
  CloseHandle(errFile);
  // The C run-time writes a line break to a text stream as CR LF; the tests compare text as a
  // POSIX program writes it.
  const auto text = [](const TBytes& bytes) {
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Only a CR directly followed by LF is dropped; a lone CR stays.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      s += static_cast<char>(bytes[i]);
    }
    return s;
  };
  run.Out = text(ReadWholeFile(out));
  run.Err = text(ReadWholeFile(err));
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  return run;
}

#else

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TRun RunCommand(const TTempDir& dir, const std::string& commandLine) {
  const std::string out = dir / "stdout.log", err = dir / "stderr.log";
  // The command runs through the shell, with its output redirected into the two logs in dir.
  const std::string cmd = commandLine + " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  TRun run;
  const int raw = std::system(cmd.c_str());
  // A normal exit gives its exit code; a command ended by a signal gives -1.
  run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // If the shell could not make the logs, reading them throws.
  const TBytes outBytes = ReadWholeFile(out), errBytes = ReadWholeFile(err);
  run.Out.assign(outBytes.begin(), outBytes.end());
  run.Err.assign(errBytes.begin(), errBytes.end());
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  return run;
}

#endif
