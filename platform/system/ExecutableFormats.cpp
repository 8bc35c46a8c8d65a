// The extent of an executable file from its header, for the two formats that setup programs
// come in: ELF (Linux) and PE (Windows). Neither needs the system: mksetup on Linux checks a
// Windows stub with the same reader that the Windows setup program uses on itself.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "InstallerImage.h"

namespace {

constexpr uint64_t NoExtent = std::numeric_limits<uint64_t>::max();

// Reads count bytes at pos of file; false when the file holds fewer there.
bool ReadAt(TStream& file, uint64_t fileSize, uint64_t pos, void* buffer, std::size_t count) {
  if (pos > fileSize || count > fileSize - pos) return false;
  try {
    if (file.Seek(static_cast<int64_t>(pos), TSeekOrigin::soBeginning) !=
        static_cast<int64_t>(pos)) {
      return false;
    }
    file.ReadBuffer(buffer, static_cast<int64_t>(count));
    return true;
  } catch (const EReadError&) {
    return false;
  }
}

// Counts offset + size into extent; false when the sum overflows.
bool Account(uint64_t& extent, uint64_t offset, uint64_t size) {
  if (size > std::numeric_limits<uint64_t>::max() - offset) return false;
  extent = std::max(extent, offset + size);
  return true;
}

// --- ELF ---------------------------------------------------------------------------------------

constexpr uint32_t ShtNobits = 8;    // a section that takes no room in the file (.bss)
constexpr uint16_t PnXnum = 0xFFFF;  // the real number of program headers is elsewhere
constexpr uint8_t ElfClass32 = 1;
constexpr uint8_t ElfClass64 = 2;
constexpr uint8_t ElfDataLsb = 1;
constexpr uint8_t ElfDataMsb = 2;

// Reads the header fields of one ELF file in its own byte order and word size.
class TElfReader {
 public:
  TElfReader(TStream& file, uint64_t fileSize) : FFile(file), FFileSize(fileSize) {}

  // The end of the last byte that the header, the program and section tables and the segments
  // and sections they describe account for; NoExtent when the file is not ELF or its header
  // does not hold together.
  uint64_t Extent() {
    uint8_t ident[16];
    if (FFileSize < sizeof ident || !ReadAt(0, ident, sizeof ident)) return NoExtent;
    if (std::memcmp(ident,
                    "\x7F"
                    "ELF",
                    4) != 0) {
      return NoExtent;
    }
    if (ident[4] != ElfClass32 && ident[4] != ElfClass64) return NoExtent;
    if (ident[5] != ElfDataLsb && ident[5] != ElfDataMsb) return NoExtent;
    F64 = ident[4] == ElfClass64;
    FMsb = ident[5] == ElfDataMsb;

    const std::size_t headerSize = F64 ? 64 : 52;
    std::vector<uint8_t> header(headerSize);
    if (FFileSize < headerSize || !ReadAt(0, header.data(), headerSize)) return NoExtent;
    const uint64_t phoff = Word(header.data(), F64 ? 0x20 : 0x1C);
    const uint64_t shoff = Word(header.data(), F64 ? 0x28 : 0x20);
    const uint64_t phentsize = Get(header.data(), F64 ? 0x36 : 0x2A, 2);
    const uint64_t phnum = Get(header.data(), F64 ? 0x38 : 0x2C, 2);
    const uint64_t shentsize = Get(header.data(), F64 ? 0x3A : 0x2E, 2);
    uint64_t shnum = Get(header.data(), F64 ? 0x3C : 0x30, 2);
    if (phnum == PnXnum) return NoExtent;

    FExtent = headerSize;
    // Program headers: each segment's bytes in the file.
    if (phnum > 0) {
      if (phentsize < (F64 ? 56u : 32u)) return NoExtent;
      std::optional<std::vector<uint8_t>> table = Table(phoff, phentsize, phnum);
      if (!table) return FBroken ? NoExtent : FExtent;
      for (uint64_t i = 0; i < phnum; ++i) {
        const uint8_t* entry = table->data() + i * phentsize;
        const uint64_t offset = Word(entry, F64 ? 8 : 4);
        const uint64_t size = Word(entry, F64 ? 32 : 16);
        if (!Account(offset, size)) return NoExtent;
      }
    }
    // Section headers: each section that takes room in the file, symbols and notes included.
    if (shoff != 0) {
      if (shentsize < (F64 ? 64u : 40u)) return NoExtent;
      if (shnum == 0) {
        // More sections than the header can count: the first section header holds the number.
        std::optional<std::vector<uint8_t>> first = Table(shoff, shentsize, 1);
        if (!first) return FBroken ? NoExtent : FExtent;
        shnum = Word(first->data(), F64 ? 32 : 20);
      }
      std::optional<std::vector<uint8_t>> table = Table(shoff, shentsize, shnum);
      if (!table) return FBroken ? NoExtent : FExtent;
      for (uint64_t i = 0; i < shnum; ++i) {
        const uint8_t* entry = table->data() + i * shentsize;
        if (Get(entry, 4, 4) == ShtNobits) continue;
        const uint64_t offset = Word(entry, F64 ? 24 : 16);
        const uint64_t size = Word(entry, F64 ? 32 : 20);
        if (!Account(offset, size)) return NoExtent;
      }
    }
    return FExtent;
  }

 private:
  bool ReadAt(uint64_t pos, void* buffer, std::size_t count) {
    return ::ReadAt(FFile, FFileSize, pos, buffer, count);
  }

  uint64_t Get(const uint8_t* p, std::size_t at, int size) const {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      const uint8_t byte = p[at + static_cast<std::size_t>(FMsb ? i : size - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }
  uint64_t Word(const uint8_t* p, std::size_t at) const { return Get(p, at, F64 ? 8 : 4); }

  bool Account(uint64_t offset, uint64_t size) { return ::Account(FExtent, offset, size); }

  // A table of count entries at offset. When it lies past the end of the file it is counted
  // into the extent but not read (nullopt, FBroken false); a table that cannot be read or whose
  // size overflows sets FBroken.
  std::optional<std::vector<uint8_t>> Table(uint64_t offset, uint64_t entrySize, uint64_t count) {
    if (count > std::numeric_limits<uint64_t>::max() / entrySize ||
        !Account(offset, entrySize * count)) {
      FBroken = true;
      return std::nullopt;
    }
    const uint64_t size = entrySize * count;
    if (offset > FFileSize || size > FFileSize - offset) return std::nullopt;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      FBroken = true;
      return std::nullopt;
    }
    std::vector<uint8_t> table(static_cast<std::size_t>(size));
    if (!ReadAt(offset, table.data(), table.size())) {
      FBroken = true;
      return std::nullopt;
    }
    return table;
  }

  TStream& FFile;
  uint64_t FFileSize;
  bool F64 = false;
  bool FMsb = false;
  bool FBroken = false;
  uint64_t FExtent = 0;
};

// --- PE ----------------------------------------------------------------------------------------

constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr uint64_t CoffHeaderSize = 20;
constexpr uint64_t SectionHeaderSize = 40;
constexpr uint64_t CoffSymbolSize = 18;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint32_t CertificateDirectory = 4;  // its "address" is a file offset

// The end of the last byte that a PE file's headers, section table, sections' raw data, COFF
// symbol and string tables and certificate table account for; NoExtent when the file is not PE
// or its headers do not hold together. A table that lies past the end of the file is counted but
// not read, so a file cut short has a larger extent than size.
uint64_t PeExtent(TStream& file, uint64_t fileSize) {
  uint8_t dos[64];
  if (!ReadAt(file, fileSize, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return NoExtent;
  }
  const uint64_t peAt = LoadLE32(dos + 0x3C);
  uint8_t coff[4 + CoffHeaderSize];
  if (!ReadAt(file, fileSize, peAt, coff, sizeof coff) || LoadLE32(coff) != PeSignature) {
    return NoExtent;
  }
  const uint64_t sections = LoadLE16(coff + 4 + 2);
  const uint64_t symbolTable = LoadLE32(coff + 4 + 8);
  const uint64_t symbols = LoadLE32(coff + 4 + 12);
  const uint64_t optionalSize = LoadLE16(coff + 4 + 16);
  const uint64_t optionalAt = peAt + sizeof coff;

  uint64_t extent = optionalAt;
  if (optionalSize > 0) {
    std::vector<uint8_t> optional(static_cast<std::size_t>(optionalSize));
    if (!ReadAt(file, fileSize, optionalAt, optional.data(), optional.size())) {
      return optionalAt + optionalSize;  // cut short inside the headers
    }
    if (optionalSize < 64) return NoExtent;
    const uint16_t magic = LoadLE16(optional.data());
    if (magic != Pe32Magic && magic != Pe32PlusMagic) return NoExtent;
    Account(extent, 0, LoadLE32(optional.data() + 60));  // SizeOfHeaders
    // The data directories: only the certificate table lies in the file by offset.
    const uint64_t directoriesAt = magic == Pe32Magic ? 96 : 112;
    if (optionalSize >= directoriesAt) {
      const uint64_t count = std::min<uint64_t>(LoadLE32(optional.data() + directoriesAt - 4),
                                                (optionalSize - directoriesAt) / 8);
      if (count > CertificateDirectory) {
        const uint8_t* entry = optional.data() + directoriesAt + 8 * CertificateDirectory;
        const uint64_t at = LoadLE32(entry);
        const uint64_t size = LoadLE32(entry + 4);
        if (at != 0 && size != 0) Account(extent, at, size);
      }
    }
  }

  const uint64_t tableAt = optionalAt + optionalSize;
  Account(extent, tableAt, sections * SectionHeaderSize);
  std::vector<uint8_t> table(static_cast<std::size_t>(sections * SectionHeaderSize));
  if (ReadAt(file, fileSize, tableAt, table.data(), table.size())) {
    for (uint64_t i = 0; i < sections; ++i) {
      const uint8_t* section = table.data() + i * SectionHeaderSize;
      const uint64_t rawSize = LoadLE32(section + 16);
      const uint64_t rawAt = LoadLE32(section + 20);
      if (rawSize != 0) Account(extent, rawAt, rawSize);
    }
  }
  // The COFF symbol table of an unstripped program, and the string table right after it, whose
  // first four bytes give its size (they hold the long names of the debug sections).
  if (symbolTable != 0) {
    const uint64_t strings = symbolTable + symbols * CoffSymbolSize;
    Account(extent, strings, 4);
    uint8_t size[4];
    if (ReadAt(file, fileSize, strings, size, sizeof size)) {
      Account(extent, strings, std::max<uint64_t>(4, LoadLE32(size)));
    }
  }
  return extent;
}

}  // namespace

int64_t ExecutableExtent(TStream& file) {
  const int64_t size = file.Seek(0, TSeekOrigin::soEnd);
  if (size < 0) return -1;
  const auto fileSize = static_cast<uint64_t>(size);
  uint64_t extent = TElfReader(file, fileSize).Extent();
  if (extent == NoExtent) extent = PeExtent(file, fileSize);
  if (extent > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
  return static_cast<int64_t>(extent);
}
