// CRC-32: known values; the tables against the checksum's bitwise definition; the folding path
// against the tables at every length up to 1 KiB, every start within a cache line, a few large
// lengths, and data that comes in pieces of odd sizes.
#include "Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Pseudo-random bytes: the same on every run.
std::vector<uint8_t> Noise(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return bytes;
}

uint32_t Bitwise(const uint8_t* p, std::size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// Where offset bytes past a 64-byte boundary inside bytes lies. Up to 63 bytes go to reaching
// the boundary, so bytes must hold 64 bytes beside offset and the length read from there.
const uint8_t* At(const std::vector<uint8_t>& bytes, std::size_t offset) {
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  return bytes.data() + ((64 - address % 64) % 64) + offset;
}

TEST(Crc32Test, KnownValuesOnBothPaths) {
  std::string counting;
  for (int i = 0; i < 1024; ++i) counting += static_cast<char>(i);
  // Values of an independent implementation of this checksum.
  const struct {
    const char* what;
    std::string data;
    uint32_t crc;
  } cases[] = {
      {"empty", "", 0},
      {"the standard check value", "123456789", 0xCBF43926u},
      {"bytes 0 to 255, four times", counting, 0xB70B4C26u},
      {"4096 zero bytes", std::string(4096, '\0'), 0xC71C0011u},
      {"4096 bytes of all ones", std::string(4096, '\xFF'), 0xF154670Au},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32(c.data.data(), c.data.size()), c.crc) << c.what;
    EXPECT_EQ(Crc32Portable(c.data.data(), c.data.size()), c.crc) << c.what;
  }
}

TEST(Crc32Test, TablesAgreeWithTheBitwiseDefinitionAtEveryLengthAndStart) {
  const std::vector<uint8_t> bytes = Noise(300);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t n = 0; start + n <= bytes.size(); ++n) {
      ASSERT_EQ(Crc32Portable(bytes.data() + start, n), Bitwise(bytes.data() + start, n))
          << "start " << start << ", length " << n;
    }
  }
}

TEST(Crc32Test, FoldingAgreesWithTheTablesAtEveryLengthAndStart) {
  if (!Crc32Folds()) GTEST_SKIP() << "this CPU has no carry-less multiplication";
  constexpr std::size_t Longest = 1024;
  const std::vector<uint8_t> bytes = Noise(Longest + 2 * 64);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    const uint8_t* p = At(bytes, offset);
    for (std::size_t n = 0; n <= Longest; ++n) {
      ASSERT_EQ(Crc32(p, n), Crc32Portable(p, n)) << "offset " << offset << ", length " << n;
    }
  }
  // Long runs of the folding loop, each with a remainder of 16-byte pieces and of single bytes.
  const std::vector<uint8_t> large = Noise((3 << 20) + 3 * 64);
  for (const std::size_t n :
       {std::size_t{1} << 20, (std::size_t{1} << 20) + 48 + 7, (std::size_t{3} << 20) + 63}) {
    for (const std::size_t offset : {0, 1, 13, 32, 63}) {
      const uint8_t* p = At(large, offset);
      ASSERT_LE(static_cast<std::size_t>(p - large.data()) + n, large.size());
      EXPECT_EQ(Crc32(p, n), Crc32Portable(p, n)) << "offset " << offset << ", length " << n;
    }
  }
}

TEST(Crc32Test, DataInPiecesGivesTheChecksumOfTheWhole) {
  const std::vector<uint8_t> bytes = Noise(200'003);
  const uint32_t whole = Crc32Portable(bytes.data(), bytes.size());
  // The sizes of the pieces, taken in turn until the data is used up.
  const struct {
    const char* what;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"a few bytes at a time", {1, 3, 5, 7}},
      {"around the least that folds", {63, 64, 65, 127, 128, 129}},
      {"odd sizes across blocks", {1021, 4099, 17, 255}},
      {"a large piece, then small ones", {100'003, 2, 61}},
  };
  for (const auto& c : cases) {
    uint32_t crc = 0;
    uint32_t portable = 0;
    std::size_t done = 0;
    for (std::size_t i = 0; done < bytes.size(); ++i) {
      const std::size_t n = std::min(c.sizes[i % c.sizes.size()], bytes.size() - done);
      crc = Crc32(bytes.data() + done, n, crc);
      portable = Crc32Portable(bytes.data() + done, n, portable);
      done += n;
    }
    EXPECT_EQ(crc, whole) << c.what;
    EXPECT_EQ(portable, whole) << c.what;
  }
}

}  // namespace
