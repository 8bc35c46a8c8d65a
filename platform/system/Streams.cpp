/*
 * Implements the streams declared in Streams.h. TStream builds its exact ReadBuffer and
 * WriteBuffer, Size and CopyFrom on the three virtual calls Read, Write and Seek. THandleStream
 * maps those calls onto FileRead, FileWrite and FileSeek, and TFileStream opens the handle by name
 * and closes it when destroyed. TMemoryStream keeps its bytes in a vector, while
 * TReadOnlyMemoryStream reads bytes it only points to. TReplacingFileStream writes a new file
 * beside its target: Commit or CommitNew puts that file in place, and otherwise the destructor
 * deletes it.
 */
#include "Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace {
// The most that one plain Read or Write is asked for.
constexpr int64_t MaxTransfer = int64_t{1} << 30;
}  // namespace

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A plain read may deliver less than asked without being at the end (a pipe, say); only a
  // read that delivers nothing ends the data.
  auto* p = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    // MaxTransfer is 2^30, so a piece always fits in int32_t; a count of 3 GiB is read as three
    // pieces of 1 GiB each.
    const auto piece = static_cast<int32_t>(std::min(count - done, MaxTransfer));
    const int32_t got = Read(p + done, piece);
    // Bytes that already arrived stay in buffer, but the caller gets only the exception.
    if (got <= 0) throw EReadError(SysConst::SReadError);
    done += got;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const auto piece = static_cast<int32_t>(std::min(count - done, MaxTransfer));
    // A short write is not retried, because Write returns less only when the medium takes no more.
    if (Write(p + done, piece) != piece) throw EWriteError(SysConst::SWriteError);
    done += piece;
  }
}

int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

// Takes three seeks and leaves the position where it was; TMemoryStream and TReadOnlyMemoryStream
// override it with their stored size.
int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t /*newSize*/) { throw EStreamError("Stream cannot change its size"); }

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  constexpr int32_t MaxBufSize = 0xF000;
  if (count <= 0) return 0;
  // The buffer is sized to count when that is smaller: a count of 100 allocates 100 bytes, and
  // anything larger than 0xF000 (61,440) gets 61,440.
  int32_t bufSize = static_cast<int32_t>(std::min<int64_t>(count, MaxBufSize));
  std::vector<uint8_t> buffer(static_cast<std::size_t>(bufSize));
  int64_t left = count;
  while (left > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, bufSize));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  // Returning count is correct because ReadBuffer and WriteBuffer raise on any shortfall.
  return count;
}

// --- THandleStream -----------------------------------------------------------------------------

int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int32_t got = FileRead(FHandle, buffer, count);
  // A failed read is reported as 0, which is the end of data under Read's contract, so ReadBuffer
  // raises EReadError for it.
  return got < 0 ? 0 : got;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int32_t put = FileWrite(FHandle, buffer, count);
  return put < 0 ? 0 : put;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FileSeek(FHandle, offset, static_cast<int>(origin));
}

void THandleStream::SetSize(int64_t newSize) {
  if (!FileTruncate(FHandle, newSize)) throw EStreamError("Cannot change the size of a file");
  // A position beyond the new end is pulled back to it.
  if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

// --- TFileStream -------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(InvalidHandle), FFileName(fileName) {
  // fmCreate is tested before the mask: 0xFFFF & 0x3 is 3, which the switch would otherwise open
  // for reading.
  if (mode == fmCreate) {
    FHandle = FileCreate(fileName);
    if (FHandle == InvalidHandle) {
      throw EFCreateError(Format(SysConst::SFCreateError, {fileName}), LastOsErrorText());
    }
    return;
  }
  TFileAccess access = TFileAccess::Read;
  // Only the low two bits choose the access; a value of 3 falls to the default, reading.
  switch (mode & 0x3) {
    case fmOpenWrite:
      access = TFileAccess::Write;
      break;
    case fmOpenReadWrite:
      access = TFileAccess::ReadWrite;
      break;
    default:
      break;
  }
  FHandle = FileOpen(fileName, access);
  if (FHandle == InvalidHandle) {
    throw EFOpenError(Format(SysConst::SFOpenError, {fileName}), LastOsErrorText());
  }
}

TFileStream::TFileStream(std::string fileName, THandle handle)
    : THandleStream(handle), FFileName(std::move(fileName)) {}

TFileStream::~TFileStream() { CloseHandle(); }

// InvalidHandle marks the stream as closed, so the destructor's second call comes after Commit has
// already closed it.
void TFileStream::CloseHandle() {
  FileClose(FHandle);
  FHandle = InvalidHandle;
}

// --- TMemoryStream -----------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // The position may lie past the end after Seek; reading there gives 0.
  if (count <= 0 || FPosition >= Size()) return 0;
  int64_t n = std::min<int64_t>(count, Size() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the data first. Because resize zero-fills, size 10, position 20 and
  // 5 bytes written give size 25 with bytes 10 to 19 zero.
  int64_t end = FPosition + count;
  if (end > Size()) SetSize(end);
  std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = FPosition;
      break;
    case TSeekOrigin::soEnd:
      base = Size();
      break;
  }
  int64_t target = base + offset;
  // A negative target returns -1 and leaves the position unchanged.
  if (target < 0) return -1;
  // Seeking past the end is allowed; the gap is filled when something is written there.
  FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  try {
    // Capacity at least doubles: with capacity 100, growing to 101 reserves 200.
    if (static_cast<uint64_t>(newSize) > FData.capacity()) {
      // Grow geometrically so that a stream written piece by piece is not copied each time.
      FData.reserve(std::max<std::size_t>(static_cast<std::size_t>(newSize), FData.capacity() * 2));
    }
    FData.resize(static_cast<std::size_t>(newSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  } catch (const std::length_error&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
  // Shrinking below the position moves the position to the new end.
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::fmOpenRead);
  int64_t size = file.Size();
  // The limit exists because the count is cast to int32_t below.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    throw EReadError(SysConst::SReadError);
  }
  SetSize(size);
  FPosition = 0;
  // If the file delivers fewer than size bytes, ReadBuffer raises EReadError.
  file.ReadBuffer(FData.data(), static_cast<int32_t>(size));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, TFileStream::fmCreate);
  file.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

// --- TReadOnlyMemoryStream ---------------------------------------------------------------------

int32_t TReadOnlyMemoryStream::Read(void* buffer, int32_t count) {
  // This has the same end rule as TMemoryStream::Read, over FSize bytes that the stream does not
  // own.
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min<int64_t>(count, FSize - FPosition);
  std::memcpy(buffer, FData + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::soCurrent ? FPosition
                       : origin == TSeekOrigin::soEnd   ? FSize
                                                        : 0;
  if (base + offset < 0) return -1;
  FPosition = base + offset;
  return FPosition;
}

// --- TReplacingFileStream ----------------------------------------------------------------------

TReplacingFileStream::TNewFile TReplacingFileStream::CreateBeside(const std::string& target) {
  TNewFile file;
  // A target that CanReplace refuses is reported with the same EFCreateError, naming target, as a
  // file that could not be made.
  file.Handle = CanReplace(target) ? FileCreateBeside(target, file.Name) : InvalidHandle;
  if (file.Handle == InvalidHandle) {
    throw EFCreateError(Format(SysConst::SFCreateError, {target}), LastOsErrorText());
  }
  return file;
}

// CreateBeside runs before the base class is built, so TFileStream receives a handle that is
// already open, or the constructor raises before anything exists.
TReplacingFileStream::TReplacingFileStream(const std::string& target)
    : TReplacingFileStream(target, CreateBeside(target)) {}

TReplacingFileStream::TReplacingFileStream(const std::string& target, TNewFile file)
    : TFileStream(std::move(file.Name), file.Handle),
      FTarget(target),
      FListed(FileName(), Handle()) {}

TReplacingFileStream::~TReplacingFileStream() {
  if (FDone) return;
  // The file is taken off the temporary list first, and then deleted only while the name still
  // refers to this handle's file.
  FListed.Reset();
  DeleteFileIfSame(FileName(), Handle());
}

void TReplacingFileStream::Commit() {
  if (FDone) throw EWriteError(SysConst::SWriteError);
  // Complete on the medium before it takes the target's name; a failure here leaves the new file
  // to the destructor.
  if (!FileFlush(Handle())) throw EWriteError(SysConst::SWriteError, LastOsErrorText());
  // Closed before the rename: a system may refuse to rename a file that is open.
  FListed.Reset();
  CloseHandle();
  // FDone is set before the rename: on failure Commit deletes the file itself, so the destructor
  // must not try again.
  FDone = true;
  if (!ReplaceFile(FileName(), FTarget)) {
    // The reason is read before DeleteFile, so that DeleteFile's own outcome does not replace it.
    const std::string reason = LastOsErrorText();
    DeleteFile(FileName());
    throw EFCreateError(Format(SysConst::SFCreateError, {FTarget}), reason);
  }
}

void TReplacingFileStream::CommitNew() {
  if (FDone) throw EWriteError(SysConst::SWriteError);
  if (!FileFlush(Handle())) throw EWriteError(SysConst::SWriteError, LastOsErrorText());
  // Moved through the handle, so that the name goes to this very file; closed afterwards.
  if (!MoveFile(FileName(), FTarget, Handle())) {
    const std::string reason = LastOsErrorText();
    throw EFCreateError(Format(SysConst::SFCreateError, {FTarget}), reason);
  }
  // The file is unlisted only after the move, since until then it still sits under its temporary
  // name.
  FListed.Reset();
  CloseHandle();
  FDone = true;
}
