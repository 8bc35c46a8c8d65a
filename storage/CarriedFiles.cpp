/*
 * Finds the binary carrier properties of file-source objects in a form description and unpacks
 * them. FindInObject builds a throwaway instance of each object whose registered class derives
 * from TFileSource. It feeds that instance the other properties one by one in stored order, so a
 * carrier gets the Compress and Extension set before it. UnpackCarriedFile decodes a value into a
 * stream through TWatchedStream, which tells the destination's failures from the value's.
 */
#include "CarriedFiles.h"

#include <memory>

#include "FileSrc.h"
#include "FormFormat.h"
#include "FormTree.h"

namespace {

// The value of a stored binary property: the type byte, a 32-bit length and that many bytes.
std::string BinaryValue(const TFormProperty& property) {
  const std::string& stored = property.Value;
  // Rejects a value that is shorter than the five-byte header, has another type, or has a length
  // field that disagrees with what follows: an 8-byte value needs a length of 3.
  if (stored.size() < 5 || static_cast<uint8_t>(stored[0]) != uint8_t(TValueType::vaBinary) ||
      LoadLE32(reinterpret_cast<const uint8_t*>(stored.data()) + 1) != stored.size() - 5) {
    throw EReadError(SysConst::SInvalidPropertyValue);
  }
  return stored.substr(5);
}

void FindInObject(TFormObject& object, std::vector<TCarriedFile>& files) {
  const TClassInfo* info = GetClass(object.ClassName);
  if (!info || !info->Create || !info->InheritsFrom(TFileSource::StaticClassInfo())) return;
  std::unique_ptr<TFileSource> source(static_cast<TFileSource*>(info->Create(nullptr)));
  if (IsValidIdent(object.Name)) source->SetName(object.Name);
  const std::string name = object.Name.empty() ? object.ClassName : object.Name;
  const std::vector<std::string> carriers = BinaryPropertyNames(*source);

  bool carries = false;
  TCarriedFile file;
  for (const TFormProperty& property : object.Properties) {
    bool isCarrier = false;
    for (const std::string& carrier : carriers) {
      isCarrier = isCarrier || SameText(carrier, property.Name);
    }
    if (!isCarrier) {
      // One at a time, so that a value sees the settings that stand before it.
      ReadProperties({property}, *source);
      continue;
    }
    try {
      // A later carrier overwrites an earlier one, so an object keeps only its last value, with
      // the settings seen at that point.
      file.Value = BinaryValue(property);
    } catch (const Exception& e) {
      throw EReadError(Format(SysConst::SPropertyException, {name, property.Name, e.Message()}));
    }
    file.Compress = source->Compress();
    file.Extension = source->Extension();
    carries = true;
  }
  if (!carries) return;
  file.Name = name;
  files.push_back(std::move(file));
}

// Passes every call on to the destination and notes when it failed, so that a failure of the
// destination is told from one of the value.
class TWatchedStream : public TStream {
 public:
  explicit TWatchedStream(TStream& dest) : FDest(dest) {}

  int32_t Read(void* buffer, int32_t count) override { return FDest.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override {
    // Set before the call, so an exception from the destination leaves the flag raised; a short
    // write leaves it raised too.
    FFailed = true;
    const int32_t written = FDest.Write(buffer, count);
    FFailed = written < count;
    return written;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FDest.Seek(offset, origin); }
  int64_t Size() override { return FDest.Size(); }

  bool Failed() const { return FFailed; }

 private:
  TStream& FDest;
  bool FFailed = false;
};

}  // namespace

std::vector<TCarriedFile> FindCarriedFiles(TStream& description) {
  TFormObject root = ReadFormTree(description);
  std::vector<TCarriedFile> files;
  ForEachObject(root, [&](TFormObject& object) { FindInObject(object, files); });
  return files;
}

int64_t UnpackCarriedFile(const TCarriedFile& file, TStream& dest) {
  TReadOnlyMemoryStream value(file.Value.data(), static_cast<int64_t>(file.Value.size()));
  // Counted from the starting position: a destination at 100 that ends at 350 gives 250, whatever
  // it held before.
  const int64_t start = dest.Position();
  TWatchedStream watched(dest);
  try {
    UnpackFileData(value, watched, file.Compress);
  } catch (const Exception& e) {
    // A failure of the destination passes through as raised; anything else is reported against
    // FileData of the named file.
    if (watched.Failed()) throw;
    throw EReadError(Format(SysConst::SPropertyException, {file.Name, "FileData", e.Message()}),
                     e.Reason());
  }
  return dest.Position() - start;
}
