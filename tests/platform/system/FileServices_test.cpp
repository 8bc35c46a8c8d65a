// The file services where they decide what is read, what is replaced and what is removed: links
// followed only for reading, nothing but regular files handed out, nothing of anyone else's
// emptied or removed, and a move that fails changing nothing.
#include "FileServices.h"

#include "FileCtrl.h"
#include "InstallerImage.h"

#include <gtest/gtest.h>
#include <limits.h>

#ifdef _WIN32
#include "WinApi.h"
// After windows.h, whose types they use.
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

const TForeignEntry* Foreign(const std::string& kind) {
  for (const TForeignEntry& entry : ForeignEntries()) {
    if (kind == entry.Kind) return &entry;
  }
  ADD_FAILURE() << "no foreign entry of kind " << kind;
  return nullptr;
}

// The system's reasons for a folder opened as a file and a link opened for writing.
#ifdef _WIN32
const std::string FolderReason = AccessDeniedText();
#else
const std::string FolderReason = "Is a directory";
#endif
const std::string LinkReason = "Too many levels of symbolic links";
const std::string AccessDenied = AccessDeniedText();
const std::string NotRegular = "not a regular file";

// Guards a call that used to block (opening a pipe waits for its other end): if it still does,
// the alarm ends the test program, and the test fails instead of hanging. (Windows has no pipes
// under names in folders.)
class TNoHang {
 public:
#ifdef _WIN32
  TNoHang() = default;
#else
  TNoHang() { alarm(20); }
  ~TNoHang() { alarm(0); }
#endif
  TNoHang(const TNoHang&) = delete;
  TNoHang& operator=(const TNoHang&) = delete;
};

// A name that the extraction of an image's files may use: one that makes a file right in the
// folder and under that very name. Every name taken here is made, and must come out as itself.
TEST(FileServicesTest, APlainFileNameMakesAFileOfThatNameInTheFolder) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"FileSource1.exe", true},
      {"licence", true},
      {"a b.txt", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"sub/file", false},
      {std::string("nul\0byte", 8), false},
#ifdef _WIN32
      {"sub\\file", false},
      // A drive, or a stream of the file before the colon.
      {"file.exe:stream", false},
      {"what?.txt", false},
      {"a*", false},
      {"a<b>", false},
      {"\"quoted\"", false},
      {"a|b", false},
      {"tab\there", false},
      // The system drops a dot or a blank at the end: "program.exe." would be "program.exe".
      {"program.exe.", false},
      {"program.exe ", false},
      // Devices, with or without an extension, in any case.
      {"NUL", false},
      {"con.txt", false},
      {"Aux .log", false},
      {"COM1.exe", false},
      {"lpt9", false},
      {"CONOUT$", false},
      // Only the device names themselves.
      {"NULL.txt", true},
      {"COM10", true},
      {"console.exe", true},
      {"FileSource1.nul", true},
#else
      // A backslash, a colon and the names of other systems' devices are ordinary characters
      // and names here.
      {"back\\slash", true},
      {"file.exe:stream", true},
      {"NUL", true},
      {"program.exe.", true},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "\"" << c.name << "\"";
    if (!c.plain) continue;
    TTempDir dir;
    TFileHandle made(FileCreateNew(dir / c.name));
    ASSERT_TRUE(made.Valid()) << c.name << ": " << LastOsErrorText();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{c.name});
  }
}

TEST(FileServicesTest, OpenReadsThroughLinksButRefusesAnythingButARegularFileAtOnce) {
  TTempDir dir;
  WriteWholeFile(dir / "a file", BytesOf("bytes"));
  const struct {
    const char* kind;  // a kind of ForeignEntries(), or "a file"
    TFileAccess access;
    const std::string* reason;  // nullptr: the open succeeds
  } cases[] = {
      {"a file", TFileAccess::Read, nullptr},
      // A file that the user names may be a link (mksetup pack /usr/bin/awk).
      {"a link to a file", TFileAccess::Read, nullptr},
      // A file that the program writes is never reached through one.
      {"a link to a file", TFileAccess::Write, &LinkReason},
      // A pipe without a writer used to hold the open for good.
      {"a pipe", TFileAccess::Read, &NotRegular},
      {"a pipe", TFileAccess::Write, &NotRegular},
      {"a device", TFileAccess::Read, &NotRegular},
      {"a folder", TFileAccess::Read, &FolderReason},
      {"a link to a folder", TFileAccess::Read, &FolderReason},
      {"a read-only file", TFileAccess::Write, &AccessDenied},
      {"a read-only file", TFileAccess::Read, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir / "a file";
    if (std::string(c.kind) != "a file") {
      path = dir / ("entry" + std::to_string(n++));
      if (!Foreign(c.kind)->Make(path)) {
        std::cout << "skipped: this machine cannot make " << c.kind << "\n";
        continue;
      }
    }
    const TEntryState before = EntryState(path);
    [[maybe_unused]] TNoHang guard;
    TFileHandle file(FileOpen(path, c.access));
    if (c.reason) {
      EXPECT_FALSE(file.Valid()) << c.kind;
      EXPECT_EQ(LastOsErrorText(), *c.reason) << c.kind;
    } else {
      ASSERT_TRUE(file.Valid()) << c.kind << ": " << LastOsErrorText();
      char first = 0;
      EXPECT_EQ(FileRead(file.Get(), &first, 1), 1) << c.kind;
    }
    file.Close();
    EXPECT_EQ(EntryState(path), before) << c.kind;
  }
}

// What may stand where the program puts a file of its own (an installed program, an output of
// mksetup): nothing, or a regular file that it could write. Anything else is refused with its
// reason and left exactly as it was.
TEST(FileServicesTest, OnlyARegularFileThatMayBeWrittenIsReplaced) {
  TTempDir dir;
  int n = 0;
  for (const TForeignEntry& foreign : ForeignEntries()) {
    const std::string target = dir / ("target" + std::to_string(n));
    const std::string fresh = dir / ("new" + std::to_string(n++));
    if (!foreign.Make(target)) {
      std::cout << "skipped: this machine cannot make " << foreign.Kind << "\n";
      continue;
    }
    WriteWholeFile(fresh, BytesOf("new"));
    const TEntryState before = EntryState(target);
    EXPECT_FALSE(CanReplace(target)) << foreign.Kind;
    EXPECT_FALSE(ReplaceFile(fresh, target)) << foreign.Kind;
    const std::string reason = LastOsErrorText();
    EXPECT_TRUE(reason == NotRegular || reason == AccessDenied || reason == FolderReason)
        << foreign.Kind << ": " << reason;
    EXPECT_EQ(EntryState(target), before) << foreign.Kind;
    EXPECT_EQ(ReadWholeFile(fresh), BytesOf("new")) << foreign.Kind;
  }

  // A writable file, and nothing at all, are replaced in one step.
  for (const bool existed : {true, false}) {
    const std::string target = dir / (existed ? "old" : "none");
    if (existed) WriteWholeFile(target, BytesOf("old"));
    WriteWholeFile(dir / "next", BytesOf("next"));
    EXPECT_TRUE(CanReplace(target));
    EXPECT_TRUE(ReplaceFile(dir / "next", target)) << LastOsErrorText();
    EXPECT_EQ(ReadWholeFile(target), BytesOf("next"));
    EXPECT_FALSE(EntryExists(dir / "next"));
  }
}

// A file made or emptied by name (a TFileStream of fmCreate) is only ever a regular file that may
// be written: whatever else stands under the name, a read-only file above all, is refused with its
// reason and left exactly as it was.
TEST(FileServicesTest, CreateEmptiesOnlyARegularFileThatMayBeWritten) {
  TTempDir dir;
  int n = 0;
  for (const TForeignEntry& foreign : ForeignEntries()) {
    const std::string path = dir / ("entry" + std::to_string(n++));
    if (!foreign.Make(path)) {
      std::cout << "skipped: this machine cannot make " << foreign.Kind << "\n";
      continue;
    }
    const TEntryState before = EntryState(path);
    [[maybe_unused]] TNoHang guard;
    TFileHandle file(FileCreate(path));
    EXPECT_FALSE(file.Valid()) << foreign.Kind;
    const std::string reason = LastOsErrorText();
    EXPECT_TRUE(reason == NotRegular || reason == AccessDenied || reason == FolderReason ||
                reason == LinkReason)
        << foreign.Kind << ": " << reason;
    file.Close();
    EXPECT_EQ(EntryState(path), before) << foreign.Kind;
  }
  // A file that may be written is emptied; a missing one is made.
  WriteWholeFile(dir / "old", BytesOf("old contents"));
  for (const char* name : {"old", "new"}) {
    TFileHandle file(FileCreate(dir / name));
    ASSERT_TRUE(file.Valid()) << name << ": " << LastOsErrorText();
    EXPECT_EQ(FileWrite(file.Get(), "x", 1), 1) << name;
    file.Close();
    EXPECT_EQ(ReadWholeFile(dir / name), BytesOf("x")) << name;
  }
}

#ifdef _WIN32
// One entry of an access list: whom, what and how it is inherited.
struct TAccessEntry {
  std::string Sid;
  ACCESS_MASK Mask = 0;
  BYTE Flags = 0;

  bool operator==(const TAccessEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TAccessEntry& entry) {
  return out << entry.Sid << " mask " << std::hex << entry.Mask << " flags " << int{entry.Flags}
             << std::dec;
}

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "?";
  std::string result = text;
  LocalFree(text);
  return result;
}

// The user that this test program runs as, asked of the system.
std::string OwnUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
  unsigned char buffer[256];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) != 0;
  CloseHandle(token);
  return got ? SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "?";
}

// The access list of a security descriptor in the system's string form: whether it is protected
// from the parent's list, and its entries in order. Fails the test when the text is no
// descriptor.
void ReadAccessList(const std::string& text, bool& isProtected,
                    std::vector<TAccessEntry>& entries) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr))
      << "\"" << text << "\": " << LastOsErrorText();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  isProtected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
  entries.clear();
  for (DWORD i = 0; present && acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      entries.push_back({"not an allowing entry", 0, allowed->Header.AceFlags});
      continue;
    }
    entries.push_back({SidText(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask,
                       allowed->Header.AceFlags});
  }
  LocalFree(descriptor);
}
#endif

// The folder that a program is installed in: only its maker may change what it holds, so that
// nobody else can put another program under the next user who starts it. One that stands
// already is left as it is.
TEST(FileServicesTest, OnlyTheMakerOfTheInstallFolderMayChangeWhatItHolds) {
  TTempDir dir;
  const std::string folder = dir / "Tavrix";
#ifdef _WIN32
  // The list that the folder is made with. (Wine keeps no access lists of files: it turns this
  // one into the folder's permission bits, 0750, and makes up a list from those when asked.)
  bool isProtected = false;
  std::vector<TAccessEntry> entries;
  ReadAccessList(InstallFolderAccess(), isProtected, entries);
  // Nothing of the parent's list, which may let others write (that of C:\ does).
  EXPECT_TRUE(isProtected);
  constexpr BYTE Inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::vector<TAccessEntry> expected = {
      {"S-1-5-18", FILE_ALL_ACCESS, Inherited},      // SYSTEM
      {"S-1-5-32-544", FILE_ALL_ACCESS, Inherited},  // the Administrators
      {OwnUserSid(), FILE_ALL_ACCESS, Inherited},
      {"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, Inherited},  // the Users
  };
  EXPECT_EQ(entries, expected);
  ASSERT_TRUE(CreateInstallDir(folder)) << LastOsErrorText();
  EXPECT_TRUE(IsExistingDirectory(folder));
#else
  const mode_t previous = umask(0);
  const bool made = CreateInstallDir(folder);
  umask(previous);
  ASSERT_TRUE(made) << LastOsErrorText();
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
#endif
  const TEntryState before = EntryState(folder);
  EXPECT_FALSE(CreateInstallDir(folder));
  EXPECT_EQ(EntryState(folder), before);
  EXPECT_FALSE(CreateInstallDir(""));
}

#ifdef _WIN32

// A source that someone else holds open without letting others delete it cannot be renamed, and
// the move leaves both names as they were.
TEST(FileServicesTest, AMoveThatCannotRemoveItsSourceChangesNothing) {
  TTempDir dir;
  const std::string source = dir / "program", dest = dir / "moved";
  WriteWholeFile(source, BytesOf("program"));
  const HANDLE held = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFile(source, dest));
  CloseHandle(held);
  EXPECT_EQ(ReadWholeFile(source), BytesOf("program"));
  EXPECT_FALSE(EntryExists(dest));
}

// The setup program unpacks the program into a temporary file of its own, holds it, moves it
// through the handle and starts it: a file held for writing cannot be started (a sharing
// violation), one held by ReopenForReading's handle can.
TEST(FileServicesTest, AHeldTemporaryProgramStartsOnceHeldForReadingOnly) {
  TTempDir dir;
  const std::string name = dir / "~fs10.exe";
  TFileHandle file(FileCreateNew(name));
  ASSERT_TRUE(file.Valid()) << LastOsErrorText();
  const TBytes program = ReadWholeFile(ExecutableFileName());  // this test program
  ASSERT_EQ(FileWrite(file.Get(), program.data(), static_cast<int32_t>(program.size())),
            static_cast<int32_t>(program.size()));
  // Started suspended and ended at once: only whether the system lets it start matters.
  const auto starts = [](const std::string& path) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
      return false;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  };
  EXPECT_FALSE(starts(name)) << "a program that is being written was started";
  ASSERT_TRUE(ReopenForReading(name, file)) << LastOsErrorText();
  const std::string installed = dir / "tavrix.exe";
  ASSERT_TRUE(MoveFile(name, installed, file.Get())) << LastOsErrorText();
  EXPECT_TRUE(starts(installed)) << "the moved program does not start while it is held";
}

#else

// Runs body in a child process as the unprivileged user "nobody" and gives its exit status; the
// superuser ignores the permissions of folders, which some failures need.
int AsNobody(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileServicesTest, AMoveThatCannotRemoveItsSourceUndoesTheNewName) {
  TTempDir dir;
  chmod(dir.Path().c_str(), 0755);
  // The source lies in a folder where the mover may not remove entries; the destination's
  // folder is the mover's own.
  fs::create_directory(dir / "locked");
  fs::create_directory(dir / "mine");
  const std::string source = dir / "locked/program", dest = dir / "mine/program";
  WriteWholeFile(source, BytesOf("program"));
  // 0: refused and nothing changed; 1: reported as moved; 2: refused, but the new name stayed.
  const auto move = [&] {
    if (MoveFile(source, dest)) return 1;
    return EntryExists(dest) ? 2 : 0;
  };
  int outcome = 0;
  if (geteuid() == 0) {
    // The superuser ignores the permissions of folders: the move runs as "nobody".
    ASSERT_EQ(chown(source.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((dir / "mine").c_str(), 65534, 65534), 0);
    outcome = AsNobody(move);
    ASSERT_NE(outcome, 100) << "cannot become the user nobody";
  } else {
    chmod((dir / "locked").c_str(), 0555);
    outcome = move();
    chmod((dir / "locked").c_str(), 0755);
  }
  EXPECT_EQ(outcome, 0) << "a move that left both names";
  EXPECT_EQ(ReadWholeFile(source), BytesOf("program"));
  EXPECT_FALSE(EntryExists(dest));
}

#endif

#ifdef _WIN32

// A temporary file of the program's own is held without FILE_SHARE_DELETE: while the program
// writes it, and while it holds it for reading, nobody else can rename it, put another file in
// its place, delete it or write it. The program itself moves and deletes it through its handle,
// and a name that no longer stands for it is left alone.
TEST(FileServicesTest, NobodyElseCanRenameReplaceOrDeleteAHeldTemporaryFile) {
  TTempDir dir;
  const std::string name = dir / "~fs10.exe";
  const std::string other = dir / "other";
  TFileHandle file(FileCreateNew(name));
  ASSERT_TRUE(file.Valid()) << LastOsErrorText();
  ASSERT_EQ(FileWrite(file.Get(), "mine", 4), 4);
  WriteWholeFile(other, BytesOf("other's"));
  for (const char* stage : {"written", "held for reading"}) {
    EXPECT_FALSE(MoveFileExA(name.c_str(), (dir / "away").c_str(), 0)) << stage;
    EXPECT_FALSE(MoveFileExA(other.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING)) << stage;
    EXPECT_FALSE(DeleteFileA(name.c_str())) << stage;
    const HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << stage;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    if (std::string(stage) == "written") {
      ASSERT_TRUE(ReopenForReading(name, file)) << LastOsErrorText();
    }
  }
  // Held for reading, it can still be read by name through FileOpen (the licence page loads its
  // text so), which lets others delete what it reads.
  const auto readByName = [](const std::string& path) {
    TFileHandle byName(FileOpen(path, TFileAccess::Read));
    char bytes[16] = {};
    const int32_t got = FileRead(byName.Get(), bytes, sizeof bytes);
    return got < 0 ? std::string("unreadable: " + LastOsErrorText()) : std::string(bytes, got);
  };
  EXPECT_EQ(readByName(name), "mine");

  ASSERT_TRUE(MoveFile(name, dir / "installed", file.Get())) << LastOsErrorText();
  EXPECT_FALSE(EntryExists(name));
  WriteWholeFile(name, BytesOf("a new file under the old name"));
  EXPECT_FALSE(DeleteFileIfSame(name, file.Get()));
  EXPECT_EQ(LastOsErrorText(), "the name no longer refers to the file that was opened");
  EXPECT_EQ(ReadWholeFile(name), BytesOf("a new file under the old name"));
  EXPECT_EQ(readByName(dir / "installed"), "mine");
  EXPECT_TRUE(DeleteFileIfSame(dir / "installed", file.Get())) << LastOsErrorText();
  file.Close();
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"other", "~fs10.exe"}));
}

#else

// A file that the caller holds open is moved only while its name is still that file; someone who
// swapped the name (in a temporary folder that others can write) gets nothing moved.
TEST(FileServicesTest, AMoveOfAnOpenFileTakesOnlyThatFile) {
  TTempDir dir;
  const struct {
    const char* how;
    std::function<void(const std::string&)> swap;  // nullptr: the name is left alone
    std::string destFolder;                        // another file system when not empty
  } cases[] = {
      {"nobody swapped it", nullptr, ""},
      {"nobody swapped it, across file systems", nullptr, "/dev/shm"},
      {"another file renamed over it",
       [&](const std::string& name) {
         WriteWholeFile(dir / "other", BytesOf("other's"));
         fs::rename(dir / "other", name);
       },
       ""},
      {"a link put in its place",
       [&](const std::string& name) {
         fs::remove(name);
         fs::create_symlink(dir / "elsewhere", name);
       },
       ""},
      {"another file renamed over it, across file systems",
       [&](const std::string& name) {
         WriteWholeFile(dir / "other", BytesOf("other's"));
         fs::rename(dir / "other", name);
       },
       "/dev/shm"},
  };
  for (const auto& c : cases) {
    const std::string name = dir / "~fs10.exe";
    TFileHandle file(FileCreateNew(name));
    ASSERT_TRUE(file.Valid());
    ASSERT_EQ(FileWrite(file.Get(), "mine", 4), 4);
    std::string dest = dir / "installed";
    if (!c.destFolder.empty()) dest = c.destFolder + "/tavrix-test-" + std::to_string(getpid());
    if (c.swap) c.swap(name);
    const TEntryState swapped = EntryState(name);

    const bool moved = MoveFile(name, dest, file.Get());
    if (c.swap) {
      EXPECT_FALSE(moved) << c.how;
      EXPECT_EQ(LastOsErrorText(), "the name no longer refers to the file that was opened")
          << c.how;
      EXPECT_FALSE(EntryExists(dest)) << c.how;
      EXPECT_EQ(EntryState(name), swapped) << c.how;
    } else {
      EXPECT_TRUE(moved) << c.how << ": " << LastOsErrorText();
      EXPECT_EQ(ReadWholeFile(dest), BytesOf("mine")) << c.how;
      EXPECT_FALSE(EntryExists(name)) << c.how;
    }
    fs::remove(name);
    fs::remove(dest);
  }
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{}) << "no partial copy left";
}

TEST(FileServicesTest, DeleteFileIfSameRemovesOnlyTheFileThatIsOpen) {
  TTempDir dir;
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
    bool deleted;
  } cases[] = {
      {"the file itself", [](const std::string&) {}, true},
      {"another file under the name",
       [&](const std::string& name) {
         WriteWholeFile(dir / "other", BytesOf("other's"));
         fs::rename(dir / "other", name);
       },
       false},
      {"a link to the file under the name",
       [&](const std::string& name) {
         fs::rename(name, dir / "moved");
         fs::create_symlink(dir / "moved", name);
       },
       false},
  };
  for (const auto& c : cases) {
    const std::string name = dir / "temp";
    TFileHandle file(FileCreateNew(name));
    ASSERT_TRUE(file.Valid());
    c.change(name);
    EXPECT_EQ(DeleteFileIfSame(name, file.Get()), c.deleted) << c.what;
    EXPECT_EQ(EntryExists(name), !c.deleted) << c.what;
    if (!c.deleted) {
      EXPECT_EQ(LastOsErrorText(), "the name no longer refers to the file that was opened");
    }
    for (const auto& leftover : ListFolder(dir.Path())) fs::remove(dir / leftover);
  }
}

#endif

TEST(FileServicesTest, AFileBesideItsTargetIsNamedAfterItAndFitsWhereTheTargetFits) {
  TTempDir dir;
  std::string temp;
#ifdef _WIN32
  // An entry at the first name is skipped.
  WriteWholeFile(dir / "program.part0", BytesOf("someone's"));
  TFileHandle file(FileCreateBeside(dir / "program", temp));
  ASSERT_TRUE(file.Valid()) << LastOsErrorText();
  EXPECT_EQ(temp, dir / "program.part1");
  EXPECT_EQ(ReadWholeFile(dir / "program.part0"), BytesOf("someone's"));
  // MAX_PATH counts the terminating zero; it is stricter than the limit of 255 on a name.
  constexpr std::size_t LongestPath = MAX_PATH - 1;
  const std::string longest = dir / std::string(LongestPath - dir.Path().size() - 1, 'n');
  const std::vector<std::string> targets = {longest};
#else
  // A dangling link at the first name: skipped, and nothing is made through it.
  fs::create_symlink(dir / "through-link", dir / "program.part0");
  TFileHandle file(FileCreateBeside(dir / "program", temp));
  ASSERT_TRUE(file.Valid()) << LastOsErrorText();
  EXPECT_EQ(temp, dir / "program.part1");
  EXPECT_FALSE(EntryExists(dir / "through-link"));
  // The mode: the usual one of a new file while there is no target, the target's once there is.
  const mode_t oldMask = umask(027);
  struct stat st {};
  TFileHandle fresh(FileCreateBeside(dir / "fresh", temp));
  ASSERT_TRUE(fresh.Valid()) << LastOsErrorText();
  ASSERT_EQ(fstat(static_cast<int>(fresh.Get()), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::ofstream(dir / "existing") << "old";
  fs::permissions(dir / "existing", static_cast<fs::perms>(04705));
  TFileHandle replacing(FileCreateBeside(dir / "existing", temp));
  umask(oldMask);
  ASSERT_TRUE(replacing.Valid()) << LastOsErrorText();
  ASSERT_EQ(fstat(static_cast<int>(replacing.Get()), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0705u) << "the target's bits, without set-user-id";

  // A name as long as the system takes, in a path as long as the system takes.
  std::string deep = dir.Path();
  while (PATH_MAX - 1 - deep.size() > 300) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  const std::string longest = deep + "/" + std::string(PATH_MAX - 2 - deep.size(), 'n');
  ASSERT_EQ(longest.size(), static_cast<std::size_t>(PATH_MAX - 1));
  const std::string longName = dir / std::string(NAME_MAX, 'n');
  const std::vector<std::string> targets = {longest, longName};
#endif
  for (const std::string& target : targets) {
    TFileHandle beside(FileCreateBeside(target, temp));
    EXPECT_TRUE(beside.Valid()) << target.size() << ": " << LastOsErrorText();
    EXPECT_LE(temp.size(), target.size());
    EXPECT_EQ(temp.substr(temp.size() - 6), ".part0");
  }
  // One character more than the system takes fails, as creating the target would.
  EXPECT_FALSE(TFileHandle(FileCreateBeside(longest + "x", temp)).Valid());
}

TEST(FileServicesTest, ReopenForReadingGivesAReadOnlyHandleOnTheSameFileOnly) {
  TTempDir dir;
  const std::string name = dir / "temp";
  TFileHandle file(FileCreateNew(name));
  ASSERT_EQ(FileWrite(file.Get(), "abc", 3), 3);
  ASSERT_TRUE(ReopenForReading(name, file)) << LastOsErrorText();
  EXPECT_TRUE(SameFile(file.Get(), name));
  EXPECT_EQ(FileWrite(file.Get(), "x", 1), -1) << "reading only";
  char bytes[3] = {};
  EXPECT_EQ(FileRead(file.Get(), bytes, 3), 3);

#ifndef _WIN32  // on Windows nobody can rename a file over the held one (see above)
  TFileHandle writer(FileCreateNew(dir / "second"));
  ASSERT_TRUE(writer.Valid());
  WriteWholeFile(dir / "other", BytesOf("other's"));
  fs::rename(dir / "other", dir / "second");
  EXPECT_FALSE(ReopenForReading(dir / "second", writer));
  EXPECT_EQ(LastOsErrorText(), "the name no longer refers to the file that was opened");
  EXPECT_EQ(FileWrite(writer.Get(), "x", 1), 1) << "the writing handle stays";
#endif
}

}  // namespace
