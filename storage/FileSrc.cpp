/*
 * Carries a file inside a form description, either as plain bytes or as one compressed container.
 * TCompressStream writes its signature and a zero total, then one length-prefixed block per input
 * chunk, and finally patches the real total in. DecompressStream walks the blocks until that total
 * is used up. TFileSource joins form streaming through DefineProperties: WriteFileData packs the
 * held file, and ReadFileData unpacks into a temporary file made by MakeTempFile. The name, the
 * ownership flag, the open handle and its process-wide listing change together, because
 * DeleteTempFile, FileName and SetFileName all consult them.
 */
#include "FileSrc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "FileServices.h"
#include "LZRW1KH.h"
#include "OptimalEncoder.h"
#include "SystemServices.h"

namespace {

// Writes the value as exactly four little-endian bytes whatever the host order, so 10 becomes 0A
// 00 00 00.
void WriteLong(TStream& dest, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  dest.WriteBuffer(bytes, 4);
}

// ReadBuffer takes all four bytes or raises, so a source that ends early never yields a partial
// value.
uint32_t ReadLong(TStream& source) {
  uint8_t bytes[4];
  source.ReadBuffer(bytes, 4);
  return LoadLE32(bytes);
}

}  // namespace

TCompressStream::TCompressStream() : FSignature{'P', 'M', 'C', 'S', '1', '0'} {}

void TCompressStream::CompressStream(TStream& source, TStream& dest, int32_t count) {
  dest.WriteBuffer(FSignature, sizeof FSignature);
  // The offset of the total field is kept so that it can be patched once the blocks are written;
  // this is why dest must allow seeking.
  const int64_t totalPosition = dest.Position();
  // A zero placeholder. When count is 0 or less it is never changed, and the container is 6 + 4 =
  // 10 bytes.
  WriteLong(dest, 0);
  int64_t total = 0;
  if (count > 0) {
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(ChunkSize);
    // Room for either encoder: the greedy one needs the most.
    const auto block =
        std::make_unique_for_overwrite<uint8_t[]>(ChunkSize + LZRW1KH::CompressSlack);
    // The optimal encoder and its working memory exist only when asked for, and they are freed
    // when the call returns.
    const auto optimal =
        FEncoder == TBlockEncoder::beOptimal ? std::make_unique<TOptimalEncoder>() : nullptr;
    while (count > 0) {
      // Always a full chunk: the count only decides how many chunks are read.
      const int32_t got = source.Read(chunk.get(), ChunkSize);
      if (got <= 0) throw EReadError(SysConst::SReadError);
      // got is at most ChunkSize (32,783), so it fits the 16-bit size that both encoders take.
      const auto n = static_cast<uint16_t>(got);
      const uint16_t length = optimal ? optimal->CompressBlock(chunk.get(), block.get(), n)
                                      : CompressBlock(chunk.get(), block.get(), n);
      // Each block adds its own bytes plus its 4-byte length field: blocks of 100 and 2,000 bytes
      // give a total of 2,108.
      total += 4 + length;
      // The check comes before the block is written, so dest never holds a block that the total
      // cannot cover.
      if (total > std::numeric_limits<int32_t>::max()) {
        throw EWriteError("Compressed data too large for one container");
      }
      WriteLong(dest, length);
      dest.WriteBuffer(block.get(), length);
      // count can fall below zero on the last chunk, which ends the loop. For a count of 40,000,
      // the first chunk leaves 7,217 and the second ends the loop.
      count -= got;
    }
  }
  // The writer returns to the end after the patch, so dest is left just past the container.
  const int64_t endPosition = dest.Position();
  dest.SetPosition(totalPosition);
  WriteLong(dest, static_cast<uint32_t>(total));
  dest.SetPosition(endPosition);
}

void TCompressStream::DecompressStream(TStream& source, TStream& dest) {
  char signature[sizeof FSignature];
  source.ReadBuffer(signature, sizeof signature);
  if (std::memcmp(signature, FSignature, sizeof signature) != 0) {
    throw Exception("Wrong file type");
  }
  // A stored value above 2,147,483,647 turns negative here and is treated like an empty container.
  int32_t total = static_cast<int32_t>(ReadLong(source));
  if (total <= 0) return;
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(MaxBlockSize);
  const auto output = std::make_unique_for_overwrite<uint8_t[]>(ChunkSize);
  while (total > 0) {
    const uint32_t length = ReadLong(source);
    // The length is checked before reading, because block holds only MaxBlockSize bytes.
    if (length > static_cast<uint32_t>(MaxBlockSize)) {
      throw EReadError(Format("Damaged compressed stream: block length %s is larger than %d",
                              {static_cast<unsigned long>(length), MaxBlockSize}));
    }
    source.ReadBuffer(block.get(), static_cast<int32_t>(length));
    // The output buffer is ChunkSize bytes, the most any one block unpacks to.
    const uint16_t n = DecompressBlock(block.get(), output.get(), static_cast<uint16_t>(length),
                                       static_cast<uint16_t>(ChunkSize));
    dest.WriteBuffer(output.get(), n);
    // This mirrors the writer's count of length plus 4. The loop ends once the total reaches zero
    // or drops below it.
    total -= static_cast<int32_t>(length) + 4;
  }
}

// --- TFileSource -------------------------------------------------------------------------------

namespace {

// One registration for readers that meet "TFileSource" without a published field naming it.
const bool GFileSourceRegistered = (RegisterClass(TFileSource::StaticClassInfo()), true);

// Scans from the end for the first "." or separator. "a.tar.gz" gives ".gz", while "dir.x/file"
// meets "/" first and gives an empty string.
std::string ExtractExtension(const std::string& fileName) {
  const auto last = std::find_if(fileName.rbegin(), fileName.rend(),
                                 [](char c) { return c == '.' || IsPathDelimiter(c); });
  if (last == fileName.rend() || *last != '.') return {};
  // last.base() is one past the found character, so std::prev lands on the "." itself and the dot
  // is kept.
  return std::string(std::prev(last.base()), fileName.end());
}

}  // namespace

const TClassInfo& TFileSource::StaticClassInfo() {
  using namespace PropBuilders;
  static const TClassInfo info{
      "TFileSource",
      &TComponent::StaticClassInfo(),
      [](TComponent* owner) -> TComponent* { return new TFileSource(owner); },
      {BoolProp("Compress", &TFileSource::Compress, &TFileSource::SetCompress),
       StrProp("DisplayLabel", &TFileSource::DisplayLabel, &TFileSource::SetDisplayLabel),
       StrProp("Extension", &TFileSource::Extension, &TFileSource::SetExtension),
       StrProp("FileName", &TFileSource::FileName, &TFileSource::SetFileName)
           .StoredIf(&TFileSource::IsFileNameStored),
       BoolProp("Store", &TFileSource::Store, &TFileSource::SetStore)},
      {},
      {}};
  return info;
}

TFileSource::TFileSource(TComponent* owner) : TComponent(owner) {}

TFileSource::~TFileSource() { DeleteTempFile(); }

void TFileSource::SetCompress(bool value) {
  FCompress = value;
  // A compressed value exists only when the property is stored, so turning Compress on also turns
  // Store on.
  if (value) FStore = true;
}

std::string TFileSource::FileName() const {
  if (FOwnsTempFile) {
    // For the component's own file, the name counts only while it still leads to the handle that
    // is held open.
    return FTempFile.Valid() && SameFile(FTempFile.Get(), FFileName) ? FFileName : std::string();
  }
  return FileExists(FFileName) ? FFileName : std::string();
}

void TFileSource::SetFileName(const std::string& value) {
  // This must run before FFileName changes, because DeleteTempFile deletes by the old name.
  DeleteTempFile();
  FFileName = value;
  FOwnsTempFile = false;
  FExtension = ExtractExtension(value);
}

void TFileSource::DeleteTempFile() {
  if (!FOwnsTempFile) return;
  // The listing is dropped before the file is deleted and its handle closed.
  FTempListed.Reset();
  // The delete goes through only while the name still leads to the held handle.
  if (FTempFile.Valid()) DeleteFileIfSame(FFileName, FTempFile.Get());
  FTempFile.Close();
}

std::string TFileSource::MakeTempFile(TFileHandle& file) {
  // The second (0 to 59) and a counter of up to 10,000 make the names. In folder "/tmp", at second
  // 42, with counter 17 and ".txt", the name is "/tmp/~fs4217.txt".
  const unsigned second = GetLocalTime().Second;
  std::string folder = GetTempPath();
  // A trailing separator is dropped so that exactly one PathDelim joins folder and name.
  if (!folder.empty() && IsPathDelimiter(folder.back())) folder.pop_back();
  const std::string base = folder + PathDelim + "~fs" + std::to_string(second);
  for (int n = 0; n < MaxTempNameAttempts; ++n) {
    const std::string candidate = base + std::to_string(n) + FExtension;
    // Creating only where no entry exists skips whatever stands under a name, a folder or a link
    // included, and never creates anything through a link.
    file = TFileHandle(FileCreateNew(candidate));
    // Only "entry already exists" moves to the next counter. Any other failure returns the name
    // with an invalid handle, and the caller deals with that.
    if (file.Valid() || !LastErrorWasEntryTaken()) return candidate;
  }
  // The error names the first candidate, built from counter 0.
  throw EFCreateError(Format(SysConst::SFCreateError, {base + "0" + FExtension}),
                      "the first " + std::to_string(MaxTempNameAttempts) + " names are all taken");
}

std::string TFileSource::MakeTempFileName() {
  TFileHandle file;
  return MakeTempFile(file);
}

void UnpackFileData(TStream& value, TStream& dest, bool compress) {
  if (compress) {
    TCompressStream container;
    container.DecompressStream(value, dest);
  } else {
    uint32_t n = ReadLong(value);
    // Above 2,147,483,647 the size is rejected, since CopyFrom takes a signed 32-bit count.
    if (n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      throw EReadError(SysConst::SReadError);
    }
    dest.CopyFrom(value, n);
  }
}

void TFileSource::ReadFileData(TStream& source) {
  // A description that gives "FileData" twice would otherwise leave the first file behind.
  DeleteTempFile();
  TFileHandle file;
  // The name and ownership are recorded before the validity check, so whatever a later failure
  // leaves behind is still deleted with the component.
  FFileName = MakeTempFile(file);
  FOwnsTempFile = true;
  FTempFile = std::move(file);
  if (!FTempFile.Valid()) {
    throw EFOpenError(Format(SysConst::SFOpenError, {FFileName}), LastOsErrorText());
  }
  // The file is listed so that a signal ending the program deletes it.
  FTempListed = TTempFileRegistration(FFileName, FTempFile.Get());
  // Written through the handle of its creation, so that the bytes land in this very file.
  THandleStream out(FTempFile.Get());
  UnpackFileData(source, out, FCompress);
  // Held for reading only from here on: a file that a process holds open for writing cannot be
  // started as a program. Where the name no longer leads to the file, the writing handle stays.
  // The listing goes while the handle changes, and names the one that is held afterwards.
  FTempListed.Reset();
  ReopenForReading(FFileName, FTempFile);
  FTempListed = TTempFileRegistration(FFileName, FTempFile.Get());
}

void TFileSource::WriteFileData(TStream& dest) {
  // FileName() is empty both for a missing file and for an own file whose name now leads
  // elsewhere.
  if (FileName().empty()) {
    throw Exception(Name() + " cannot store file: " + FFileName + " (file is missing)");
  }
  TFileStream file(FFileName, TFileStream::fmOpenRead);
  int64_t size = file.Size();
  // Both layouts carry a signed 32-bit count, so 2,147,483,647 bytes is the most that can be
  // stored.
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    throw EStreamError(Name() + " cannot store file: " + FFileName + " (file is 2 GiB or larger)");
  }
  // The file is rewound so the whole file goes out from its first byte.
  file.SetPosition(0);
  auto n = static_cast<int32_t>(size);
  if (FCompress) {
    TCompressStream container;
    container.SetEncoder(FEncoder);
    container.CompressStream(file, dest, n);
  } else {
    WriteLong(dest, static_cast<uint32_t>(n));
    dest.CopyFrom(file, n);
  }
}

void TFileSource::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  // FStore decides whether "FileData" is written; reading takes the value whenever it is present.
  filer.DefineBinaryProperty(
      "FileData", [this](TStream& source) { ReadFileData(source); },
      [this](TStream& dest) { WriteFileData(dest); }, FStore);
}
