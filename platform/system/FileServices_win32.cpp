// File services on Windows.
//
// What keeps a file of the program's own from being swapped here is the share mode: a temporary
// file is held open with DELETE access and without FILE_SHARE_DELETE (FileCreateNew), so nobody
// else can rename, replace or delete it while the handle is open, and the program renames and
// deletes it through that handle. Names are compared by identity (the volume's serial number and
// the file's index) where a name is used at all.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "FileServices.h"
#include "SysUtils.h"
#include "TempFiles.h"
#include "WinApi.h"

// After windows.h, whose types it uses.
#include <sddl.h>

namespace {

// The class that removes the name at once (FILE_DISPOSITION_FLAG_POSIX_SEMANTICS), which the
// system's headers here do not name yet.
constexpr auto FileDispositionInfoExClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Reasons of this layer's own, kept as the thread's last error like the system's, in the range
// that the system leaves to applications (bit 29 set).
constexpr DWORD ErrNotRegular = 0x20000001;
constexpr DWORD ErrNotSameFile = 0x20000002;

// The longest path and name that the system takes through the plain calls.
constexpr std::size_t MaxPath = MAX_PATH - 1;  // without the terminating zero
constexpr std::size_t MaxName = 255;

// Attempts at a free name beside a file that is to be replaced.
constexpr int MaxBesideAttempts = 100;

// The sharing of every open that only looks at a file (its identity, its attributes): such an
// open takes no part in the sharing checks, and lets every other open be.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

thread_local bool GEntryTaken = false;

HANDLE ToHandle(THandle handle) { return reinterpret_cast<HANDLE>(handle); }
THandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? InvalidHandle : reinterpret_cast<THandle>(handle);
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

THandle FailHandle(DWORD error) {
  SetLastError(error);
  return InvalidHandle;
}

// Closes a handle of this file and keeps the last error: for the ways out after a failure.
void CloseQuietly(HANDLE handle) {
  const DWORD saved = GetLastError();
  CloseHandle(handle);
  SetLastError(saved);
}

// A handle of this file's own, closed when it goes.
class TOwnHandle {
 public:
  explicit TOwnHandle(HANDLE handle) : FHandle(handle) {}
  ~TOwnHandle() {
    if (Valid()) CloseQuietly(FHandle);
  }
  TOwnHandle(const TOwnHandle&) = delete;
  TOwnHandle& operator=(const TOwnHandle&) = delete;

  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  HANDLE Get() const { return FHandle; }
  HANDLE Release() {
    const HANDLE handle = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE FHandle;
};

struct TIdentity {
  DWORD Volume = 0;
  DWORD IndexHigh = 0;
  DWORD IndexLow = 0;
  DWORD Attributes = 0;

  bool SameAs(const TIdentity& other) const {
    return Volume == other.Volume && IndexHigh == other.IndexHigh && IndexLow == other.IndexLow;
  }
};

bool IdentityOf(HANDLE handle, TIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
              info.dwFileAttributes};
  return true;
}

// Opens path only to look at it (FILE_READ_ATTRIBUTES, which no share mode refuses); follow:
// a symbolic link is followed, else the link itself is opened. Folders are opened too.
HANDLE OpenToLook(const std::string& path, bool follow) {
  return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                     nullptr);
}

bool IdentityOfName(const std::string& path, bool follow, TIdentity& identity) {
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  TOwnHandle file(OpenToLook(path, follow));
  return file.Valid() && IdentityOf(file.Get(), identity);
}

// Whether the name path itself (not a link's target) is the file that handle has open.
bool NameIsOpenFile(const std::string& path, HANDLE handle) {
  TIdentity named;
  TIdentity opened;
  return IdentityOfName(path, false, named) && IdentityOf(handle, opened) && named.SameAs(opened);
}

// A symbolic link or a junction (a reparse point that stands for another name). Other reparse
// points (deduplicated or cloud files) are files like any other.
bool IsNameSurrogate(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

// A name that the system takes for a device ("NUL", "COM1", "x\\con.txt", "\\\\.\\pipe\\p"): its
// full path lies in the device namespace. Such a name is never opened, since opening a device
// can have effects of its own.
bool IsDeviceName(const std::string& path) {
  char full[MAX_PATH + 1];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return length > 0 && length < sizeof full && std::strncmp(full, "\\\\.\\", 4) == 0;
}

// Refuses, with the reason, anything but a regular file on the disk: a folder gets the system's
// own reason (what opening it as a file gives), everything else "not a regular file".
bool CheckRegular(HANDLE handle, bool refuseLinks) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return Fail(ErrNotRegular);
  TIdentity identity;
  if (!IdentityOf(handle, identity)) return false;
  if ((identity.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Fail(ERROR_ACCESS_DENIED);
  if ((identity.Attributes & FILE_ATTRIBUTE_DEVICE) != 0) return Fail(ErrNotRegular);
  if (refuseLinks && IsNameSurrogate(handle, identity.Attributes)) return Fail(ErrNotRegular);
  return true;
}

// Opens a regular file that already exists. follow: a symbolic link is followed, else it is
// refused. A name that stands for a device or a folder is refused before it is opened.
THandle OpenRegular(const std::string& path, DWORD access, DWORD share, bool follow) {
  if (path.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  if (IsDeviceName(path)) return FailHandle(ErrNotRegular);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return InvalidHandle;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FailHandle(ErrNotRegular);
  // A folder cannot be opened as a file; a link to one, followed, neither.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (follow || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)) {
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  // The system refuses to write a read-only file; so does this layer, also where the system
  // would not (Wine run by the superuser).
  if ((access & GENERIC_WRITE) != 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  TOwnHandle file(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                              nullptr));
  if (!file.Valid() || !CheckRegular(file.Get(), !follow)) return InvalidHandle;
  return FromHandle(file.Release());
}

// Marks the file that handle has open for deletion, through the handle: the name goes at once
// where the system removes names on request (POSIX semantics), else when the last handle of the
// file closes. A handle without DELETE access (see ReopenForReading) is reopened with it.
bool DeleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (SetFileInformationByHandle(handle, FileDispositionInfoExClass, &posix, sizeof posix))
    return true;
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  TOwnHandle deleter(ReOpenFile(handle, DELETE, ShareAll, 0));
  if (!deleter.Valid()) return false;
  return SetFileInformationByHandle(deleter.Get(), FileDispositionInfoExClass, &posix,
                                    sizeof posix) ||
         SetFileInformationByHandle(deleter.Get(), FileDispositionInfo, &disposition,
                                    sizeof disposition);
}

// The name of path for the system's own layer ("\??\C:\dir\name"), as a rename through a handle
// takes it.
std::wstring NtPathOf(const std::string& path) {
  const std::string full = GetFullPathName(path);
  std::string prefixed;
  if (full.rfind("\\\\?\\", 0) == 0 || full.rfind("\\\\.\\", 0) == 0) {
    prefixed = "\\??\\" + full.substr(4);
  } else if (full.rfind("\\\\", 0) == 0) {
    prefixed = "\\??\\UNC\\" + full.substr(2);
  } else {
    prefixed = "\\??\\" + full;
  }
  const int length = MultiByteToWideChar(CP_ACP, 0, prefixed.data(),
                                         static_cast<int>(prefixed.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, prefixed.data(), static_cast<int>(prefixed.size()), wide.data(),
                      length);
  return wide;
}

// Renames the file that handle has open to dest, never replacing anything there. A handle
// without DELETE access is reopened with it.
bool RenameThroughHandle(HANDLE handle, const std::string& dest) {
  const std::wstring name = NtPathOf(dest);
  const std::size_t size =
      offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(std::max(size, sizeof(FILE_RENAME_INFO)));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  const DWORD infoSize = static_cast<DWORD>(buffer.size());
  if (SetFileInformationByHandle(handle, FileRenameInfo, info, infoSize)) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  TOwnHandle mover(ReOpenFile(handle, DELETE, ShareAll, 0));
  return mover.Valid() && SetFileInformationByHandle(mover.Get(), FileRenameInfo, info, infoSize);
}

// Writes all of count bytes.
bool WriteAll(HANDLE file, const char* data, std::size_t count) {
  while (count > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
    DWORD put = 0;
    if (!WriteFile(file, data, piece, &put, nullptr) || put == 0) return false;
    data += put;
    count -= put;
  }
  return true;
}

// Copies the whole file that in has open, from its start, to out.
bool CopyContents(HANDLE in, HANDLE out) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(in, start, nullptr, FILE_BEGIN)) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(out, buffer.data(), got)) return false;
  }
}

// The second half of a move across volumes: the file is copied under a temporary name beside
// dest and given dest's name only when it is complete, so that an interrupted move never leaves
// part of a file under the final name; then the source goes. opened, when valid, is the source's
// own handle, which is read in place of the name and through which the source is deleted.
bool CopyAcross(const std::string& source, const std::string& dest, HANDLE opened) {
  TOwnHandle ownSource(opened == nullptr ? ToHandle(OpenRegular(source, GENERIC_READ | DELETE,
                                                                FILE_SHARE_READ, false))
                                         : INVALID_HANDLE_VALUE);
  if (opened == nullptr && !ownSource.Valid()) return false;
  const HANDLE in = opened == nullptr ? ownSource.Get() : opened;

  std::string temp;
  TFileHandle out(FileCreateBeside(dest, temp));
  if (!out.Valid()) return false;
  TTempFileRegistration listed(temp, out.Get());
  if (!CopyContents(in, ToHandle(out.Get())) || !FlushFileBuffers(ToHandle(out.Get()))) {
    listed.Reset();
    DeleteThroughHandle(ToHandle(out.Get()));
    return false;
  }
  listed.Reset();
  out.Close();
  // A rename without MOVEFILE_REPLACE_EXISTING never replaces a dest that appeared meanwhile.
  if (!MoveFileExA(temp.c_str(), dest.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD saved = GetLastError();
    DeleteFileA(temp.c_str());
    return Fail(saved);
  }
  // The copy stands; the source goes through its handle while its name is still that file. One
  // that cannot go undoes the copy, so that a failed move changes nothing.
  if (opened != nullptr && !NameIsOpenFile(source, in)) return true;
  if (!DeleteThroughHandle(in)) {
    const DWORD saved = GetLastError();
    DeleteFileA(dest.c_str());
    return Fail(saved);
  }
  return true;
}

// Memory that the system handed out with LocalAlloc, freed with LocalFree on every way out.
class TLocalMemory {
 public:
  explicit TLocalMemory(void* memory) : Memory(memory) {}
  TLocalMemory(const TLocalMemory&) = delete;
  TLocalMemory& operator=(const TLocalMemory&) = delete;
  ~TLocalMemory() { LocalFree(Memory); }

 private:
  void* Memory;
};

// The security identifier of the user that the process runs as, in its string form
// ("S-1-5-21-..."); empty, with the system's last error, when it cannot be had.
std::string ProcessUserSid() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
  const TOwnHandle token(opened);
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size == 0 ? sizeof(TOKEN_USER) : size);
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &size)) {
    return {};
  }
  char* text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return {};
  }
  const TLocalMemory ownText(text);
  return text;
}

}  // namespace

bool IsPathDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr;
      })) {
    return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // The part before the first dot, without the blanks after it, is what makes a device name.
  std::string_view base(name);
  base = base.substr(0, base.find('.'));
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameText(base, device)) return false;
  }
  const bool numbered = base.size() == 4 && base[3] >= '0' && base[3] <= '9' &&
                        (SameText(base.substr(0, 3), "COM") || SameText(base.substr(0, 3), "LPT"));
  return !numbered;
}

uint32_t GetFileAttributes(const std::string& path) {
  if (path.empty()) return faInvalid;
  return GetFileAttributesA(path.c_str());
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  // A link counts by its target.
  TIdentity target;
  return IdentityOfName(path, true, target) && (target.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EntryExists(const std::string& path) {
  if (path.empty()) return false;
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // A file that is being deleted, or one in a folder that may not be examined, still stands in
  // its folder's list.
  if (path.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

THandle FileOpen(const std::string& path, TFileAccess access) {
  static constexpr DWORD Access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  const bool reading = access == TFileAccess::Read;
  // Reading lets others read, and lets a file that this process holds with DELETE access (its
  // own temporary file) be read by name; writing lets others read only.
  return OpenRegular(path, Access[static_cast<int>(access)],
                     reading ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ, reading);
}

THandle FileCreate(const std::string& path) {
  if (path.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  if (IsDeviceName(path)) return FailHandle(ErrNotRegular);
  // Anything but a regular file is refused before it is opened.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return FailHandle((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_ACCESS_DENIED
                                                                   : ErrNotRegular);
  }
  // Opened without truncation first, the link itself where one stands, so that a read-only
  // file is refused before it loses its contents and nothing is made through a link; then
  // emptied.
  TOwnHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid() || !CheckRegular(file.Get(), true)) return InvalidHandle;
  // The system refuses to open a read-only file for writing, but Wine run by the superuser opens
  // it: the attribute of the file that is open is looked at here too, before it is emptied.
  TIdentity identity;
  if (!IdentityOf(file.Get(), identity)) return InvalidHandle;
  if ((identity.Attributes & FILE_ATTRIBUTE_READONLY) != 0) return FailHandle(ERROR_ACCESS_DENIED);
  FILE_END_OF_FILE_INFO end{};
  if (!SetFileInformationByHandle(file.Get(), FileEndOfFileInfo, &end, sizeof end)) {
    return InvalidHandle;
  }
  return FromHandle(file.Release());
}

THandle FileCreateNew(const std::string& path) {
  GEntryTaken = false;
  if (path.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  if (IsDeviceName(path)) {
    GEntryTaken = true;  // the name stands for a device, which always exists
    return FailHandle(ErrNotRegular);
  }
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder of that name, or a file that is being deleted, is refused as access denied.
    GEntryTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                  (error == ERROR_ACCESS_DENIED && EntryExists(path));
    SetLastError(error);
  }
  return FromHandle(file);
}

bool LastErrorWasEntryTaken() { return GEntryTaken; }

bool ReopenForReading(const std::string& path, TFileHandle& file) {
  if (!NameIsOpenFile(path, ToHandle(file.Get()))) {
    if (GetLastError() == ERROR_SUCCESS || EntryExists(path)) SetLastError(ErrNotSameFile);
    return false;
  }
  // No handle that is to keep others from renaming the file (DELETE access, no FILE_SHARE_DELETE)
  // can be opened beside the writing one, which shares no DELETE either: the file is held
  // through a bridge, a reading handle that shares everything, while the writing one closes.
  TOwnHandle bridge(ReOpenFile(ToHandle(file.Get()), GENERIC_READ, ShareAll, 0));
  if (!bridge.Valid()) return false;
  file.Close();
  TOwnHandle reader(ReOpenFile(bridge.Get(), GENERIC_READ | DELETE, FILE_SHARE_READ, 0));
  if (!reader.Valid()) {
    // Someone opened the file in the instant between (only the user's own programs may, in the
    // user's temporary folder): the bridge stays, the file can still be read and deleted.
    const DWORD saved = GetLastError();
    file = TFileHandle(FromHandle(bridge.Release()));
    return Fail(saved);
  }
  file = TFileHandle(FromHandle(reader.Release()));
  if (!NameIsOpenFile(path, ToHandle(file.Get()))) return Fail(ErrNotSameFile);
  return true;
}

THandle FileCreateBeside(const std::string& target, std::string& tempName) {
  if (target.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  if (target.size() > MaxPath) return FailHandle(ERROR_FILENAME_EXCED_RANGE);
  const std::size_t slash = target.find_last_of("\\/:");
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = target.substr(folder.size());
  // Room for the temporary name in the path; the target fits, so it is at least name.size().
  const std::size_t pathRoom = MaxPath - folder.size();
  for (int n = 0; n < MaxBesideAttempts; ++n) {
    const std::string suffix = ".part" + std::to_string(n);
    // The name gives up characters at its end rather than make the name or the path longer than
    // the system takes, so that wherever the target could be made, this file can be made too.
    std::size_t keep = std::min(name.size(), MaxName - suffix.size());
    keep = std::min(keep, pathRoom > suffix.size() ? pathRoom - suffix.size() : 0);
    tempName = folder + name.substr(0, keep) + suffix;
    const THandle file = FileCreateNew(tempName);
    if (file != InvalidHandle) return file;
    if (!LastErrorWasEntryTaken()) break;
  }
  tempName.clear();
  return InvalidHandle;
}

int32_t FileRead(THandle handle, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(ToHandle(handle), p + done, static_cast<DWORD>(count - done), &got, nullptr)) {
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t FileWrite(THandle handle, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(ToHandle(handle), p + done, static_cast<DWORD>(count - done), &put, nullptr) ||
        put == 0) {
      return done > 0 ? done : -1;
    }
    done += static_cast<int32_t>(put);
  }
  return done;
}

int64_t FileSeek(THandle handle, int64_t offset, int origin) {
  static constexpr DWORD Method[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (origin < 0 || origin > 2) return -1;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER result{};
  if (!SetFilePointerEx(ToHandle(handle), distance, &result, Method[origin])) return -1;
  return result.QuadPart;
}

bool FileTruncate(THandle handle, int64_t size) {
  if (size < 0) return Fail(ERROR_INVALID_PARAMETER);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(ToHandle(handle), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool FileFlush(THandle handle) { return FlushFileBuffers(ToHandle(handle)) != 0; }

void FileClose(THandle handle) {
  if (handle == InvalidHandle) return;
  CloseQuietly(ToHandle(handle));
}

bool SameFile(THandle handle, const std::string& path) {
  TIdentity opened;
  TIdentity named;
  return IdentityOf(ToHandle(handle), opened) && IdentityOfName(path, true, named) &&
         opened.SameAs(named);
}

bool SameFile(const std::string& path1, const std::string& path2) {
  TIdentity first;
  TIdentity second;
  return IdentityOfName(path1, true, first) && IdentityOfName(path2, true, second) &&
         first.SameAs(second);
}

std::string GetFullPathName(const std::string& path) {
  if (path.empty()) return {};
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);  // the length asked for, with its terminating zero
  }
}

bool DeleteFile(const std::string& path) {
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Fail(ERROR_ACCESS_DENIED);
  return DeleteFileA(path.c_str()) != 0;
}

bool DeleteFileIfSame(const std::string& path, THandle handle) {
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (!EntryExists(path)) return false;
  // Nobody else can rename the file while the handle is open (no FILE_SHARE_DELETE), so a name
  // that is the file now stays the file until it is deleted.
  if (!NameIsOpenFile(path, ToHandle(handle))) return Fail(ErrNotSameFile);
  return DeleteThroughHandle(ToHandle(handle));
}

bool CreateDir(const std::string& path) {
  return !path.empty() && CreateDirectoryA(path.c_str(), nullptr) != 0;
}

std::string InstallFolderAccess() {
  const std::string user = ProcessUserSid();
  if (user.empty()) return {};
  // P: protected, nothing inherited from the parent; OICI: inherited by the files and folders
  // that the folder will hold. FA is full control, FRFX read and execute.
  return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + ")(A;OICI;FRFX;;;BU)";
}

bool CreateInstallDir(const std::string& path) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string access = InstallFolderAccess();
  if (access.empty()) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(access.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  const TLocalMemory ownDescriptor(descriptor);
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  return CreateDirectoryA(path.c_str(), &attributes) != 0;
}

bool MoveFile(const std::string& source, const std::string& dest, THandle opened) {
  if (source.empty() || dest.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  if (opened != InvalidHandle && !NameIsOpenFile(source, ToHandle(opened))) {
    return Fail(ErrNotSameFile);
  }
  if (EntryExists(dest)) return Fail(ERROR_ALREADY_EXISTS);
  // Without MOVEFILE_COPY_ALLOWED: a copy that the system makes across volumes reports success
  // when it cannot delete the source, which would leave two files; CopyAcross undoes that case.
  const bool renamed = opened != InvalidHandle ? RenameThroughHandle(ToHandle(opened), dest)
                                               : MoveFileExA(source.c_str(), dest.c_str(), 0) != 0;
  if (renamed) return true;
  if (GetLastError() == ERROR_NOT_SAME_DEVICE) {
    return CopyAcross(source, dest, opened == InvalidHandle ? nullptr : ToHandle(opened));
  }
  return false;
}

bool CanReplace(const std::string& target) {
  if (target.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (IsDeviceName(target)) return Fail(ErrNotRegular);
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Fail(ErrNotRegular);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Fail(ERROR_ACCESS_DENIED);
  // Opening for writing, without truncating, tells whether this process may write the file at
  // all (permissions, a running program); nothing is written.
  TOwnHandle probe(CreateFileA(target.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return probe.Valid();
}

bool ReplaceFile(const std::string& newFile, const std::string& target) {
  if (newFile.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (!CanReplace(target)) return false;
  return MoveFileExA(newFile.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string LastOsErrorText() {
  const DWORD error = GetLastError();
  switch (error) {
    case ErrNotRegular:
      return "not a regular file";
    case ErrNotSameFile:
      return "the name no longer refers to the file that was opened";
    default:
      break;
  }
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  // The system's texts end in a full stop and a line break, which a message of ours adds itself.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return "system error " + std::to_string(error);
  SetLastError(error);
  return std::string(text, length);
}

std::shared_ptr<const TFileMapping> TFileMapping::Map(const std::string& path) {
  TFileHandle file(FileOpen(path, TFileAccess::Read));
  LARGE_INTEGER size{};
  if (!file.Valid() || !GetFileSizeEx(ToHandle(file.Get()), &size)) return nullptr;
  if (size.QuadPart == 0) return std::shared_ptr<const TFileMapping>(new TFileMapping(nullptr, 0));
  if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) return nullptr;
  // The view keeps the file and the mapping object; both handles go.
  TOwnHandle mapping(
      CreateFileMappingA(ToHandle(file.Get()), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.Valid()) return nullptr;
  const void* data = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
  if (data == nullptr) return nullptr;
  return std::shared_ptr<const TFileMapping>(
      new TFileMapping(static_cast<const uint8_t*>(data), static_cast<int64_t>(size.QuadPart)));
}

TFileMapping::~TFileMapping() {
  if (FData) UnmapViewOfFile(FData);
}
