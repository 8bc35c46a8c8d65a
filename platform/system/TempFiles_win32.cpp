// The abrupt ends of a Windows process that the list of temporary files covers: a console's
// control events (Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown), which the system
// delivers on a thread of its own. The setup program, which has no console, ends on
// WM_ENDSESSION, where its window backend calls DeleteRegisteredTempFiles itself.
#include "TempFiles.h"
#include "WinApi.h"

namespace {

// The class that removes the name at once (FILE_DISPOSITION_FLAG_POSIX_SEMANTICS), which the
// system's headers here do not name yet.
constexpr auto FileDispositionInfoExClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

BOOL WINAPI OnControlEvent(DWORD /*event*/) {
  DeleteRegisteredTempFiles();
  // Not handled: the next handler, in the end the system's own, ends the process as it would
  // have.
  return FALSE;
}

bool SameIdentity(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool SetDeleteDisposition(HANDLE file) {
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (SetFileInformationByHandle(file, FileDispositionInfoExClass, &posix, sizeof posix))
    return true;
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

void DeleteTempFilesOnTermination() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

void DeleteListedTempFile(const char* path, THandle handle) noexcept {
  const auto opened = reinterpret_cast<HANDLE>(handle);
  // The name itself, not a link's target, must be the listed file. While the handle is open
  // nobody else can rename the file (no FILE_SHARE_DELETE), so the test holds until the delete.
  const HANDLE named = CreateFileA(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return;
  const bool same = SameIdentity(named, opened);
  CloseHandle(named);
  if (!same || SetDeleteDisposition(opened)) return;
  // A handle without DELETE access (a bridge, see ReopenForReading) gets one that has it.
  const HANDLE deleter =
      ReOpenFile(opened, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (deleter == INVALID_HANDLE_VALUE) return;
  SetDeleteDisposition(deleter);
  CloseHandle(deleter);
}
