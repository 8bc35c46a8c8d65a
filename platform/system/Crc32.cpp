// CRC-32 two ways: by tables, sixteen bytes a step ("slicing by 16"), on every CPU; and on x86
// CPUs that multiply without carries (PCLMULQDQ), by folding 64 bytes a step. Only the folding
// function is compiled for that instruction (a target attribute, not a build-wide -m option), and
// it is called only when the CPU says it has it, so the programs still run on any x86 CPU.
#include "Crc32.h"

#include <array>

#include "SysUtils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIX_CRC32_FOLDING 1
#else
#define TAVRIX_CRC32_FOLDING 0
#endif

namespace {

// The polynomial without its x^32 term, reflected: bit i is the coefficient of x^(31-i).
constexpr uint32_t Polynomial = 0xEDB88320u;

// CrcTables[0] is the usual table of one byte; CrcTables[k][n] is the checksum of byte n followed
// by k zero bytes.
using TCrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr TCrcTables MakeCrcTables() {
  TCrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? Polynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (std::size_t k = 1; k < tables.size(); ++k) {
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
  }
  return tables;
}

constexpr TCrcTables CrcTables = MakeCrcTables();

// The checksum's register (not inverted) after the bytes, starting from reg.
uint32_t TableUpdate(uint32_t reg, const uint8_t* p, std::size_t size) {
  const TCrcTables& t = CrcTables;
  for (; size >= 16; p += 16, size -= 16) {
    const uint32_t a = LoadLE32(p) ^ reg;
    const uint32_t b = LoadLE32(p + 4);
    const uint32_t c = LoadLE32(p + 8);
    const uint32_t d = LoadLE32(p + 12);
    reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; size > 0; ++p, --size) reg = t[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}

#if TAVRIX_CRC32_FOLDING

// Folding, and where its constants come from.
//
// The register after a message M (with the preset XORed into M's first four bytes) is
// M(x)·x^32 mod P(x), so anything congruent to M modulo P may stand in for it. Sixteen bytes
// loaded into an XMM register are a polynomial of degree below 128 in the reflected order of
// this checksum: bit k of the register (bit k % 8 of byte k / 8) is the coefficient of
// x^(127-k), because a message's first bit is its highest power. So the low quadword H holds
// x^127 .. x^64, the high quadword L holds x^63 .. x^0, and the register is H·x^64 + L.
//
// Data that follows n bits later moves the register forward by x^n:
//
//   (H·x^64 + L)·x^n  ≡  H·(x^(n+64) mod P) + L·(x^n mod P)   (mod P)
//
// Carry-less multiplication of reflected values of a and b bits leaves a reflected value of
// a + b - 1 bits in the result's low bits: its bit k is the coefficient of x^(a+b-2-k). Read as
// a register (bit k for x^(127-k)), that is the product times x^(129-a-b). H and L have 64 bits;
// a remainder r (32 bits, reflected) shifted left by one is a reflected value of 33 bits. The
// product of H and r<<1 read as a register is therefore H·r·x^32, which is H·(x^(n+64) mod P)
// when r = x^(n+32) mod P; likewise L's constant is x^(n-32) mod P. Each product has degree
// below 127, so it fits in the register, and the folded register is congruent to the old one
// moved forward. XPowerMod below computes the remainders from the polynomial itself, bit by
// bit, as the tables above are computed; the tests compare the result with the tables' at every
// length and alignment.
//
// At the end, the 16 bytes of the folded register go through TableUpdate from a register of
// zero, which gives their polynomial times x^32 mod P, the register of everything folded; the
// bytes that did not fill a 16-byte piece follow through TableUpdate as well.

// x^n mod P, reflected: multiplying by x is a shift right, and a coefficient shifted out of x^31
// into x^32 is replaced by P's lower terms.
constexpr uint32_t XPowerMod(unsigned n) {
  uint32_t r = 0x80000000u;  // x^0
  for (; n > 0; --n) r = (r & 1) ? (r >> 1) ^ Polynomial : r >> 1;
  return r;
}

// The multipliers of H (low quadword) and L (high quadword) that move a register n bits forward.
struct TFoldConstants {
  uint64_t High;  // for H: (x^(n+32) mod P) << 1
  uint64_t Low;   // for L: (x^(n-32) mod P) << 1
};

constexpr TFoldConstants FoldConstants(unsigned n) {
  const uint64_t high = XPowerMod(n + 32);
  const uint64_t low = XPowerMod(n - 32);
  return {high << 1, low << 1};
}

// Four registers take 16 bytes each of a 64-byte block, so each folds over 512 bits, to the same
// place in the next block; at the end each folds into the next over 128 bits.
constexpr std::size_t FoldBlock = 64;
constexpr TFoldConstants FoldOverBlock = FoldConstants(512);
constexpr TFoldConstants FoldOverPiece = FoldConstants(128);

// The folding needs a whole block to start; from there on it is faster than the tables
// (crc32_bench).
constexpr std::size_t FoldingLeast = FoldBlock;

// How far ahead of the folding its data is asked for, while there is data there. The setup
// program folds its own file where it is mapped, on its first touch of each page, and the
// processor's own prefetching stops at a page's end, so the folding would wait for each page's
// walk and first lines. Asked for a page ahead, they overlap the work on the page before: here
// that took the checksum in a start from about 1.5 to 1 ms of CPU time, and 6 MiB in memory from
// 20 to 25 GB/s.
constexpr std::size_t PrefetchAhead = 4096;

#define TAVRIX_CLMUL_TARGET __attribute__((target("sse2,pclmul")))

TAVRIX_CLMUL_TARGET inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register x moved forward by the constants k (High in the low quadword, Low in the high
// one), plus the data that lies there.
TAVRIX_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
  const __m128i h = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i l = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(h, l), data);
}

TAVRIX_CLMUL_TARGET inline __m128i Constants(TFoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.Low), static_cast<long long>(k.High));
}

// TableUpdate for at least FoldBlock bytes, by folding.
TAVRIX_CLMUL_TARGET uint32_t FoldUpdate(uint32_t reg, const uint8_t* p, std::size_t size) {
  const __m128i overBlock = Constants(FoldOverBlock);
  const __m128i overPiece = Constants(FoldOverPiece);
  __m128i x0 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = Load16(p + 16);
  __m128i x2 = Load16(p + 32);
  __m128i x3 = Load16(p + 48);
  p += FoldBlock;
  size -= FoldBlock;
  for (; size >= FoldBlock; p += FoldBlock, size -= FoldBlock) {
    if (size >= PrefetchAhead + FoldBlock) {
      _mm_prefetch(reinterpret_cast<const char*>(p) + PrefetchAhead, _MM_HINT_T0);
    }
    x0 = Fold(x0, overBlock, Load16(p));
    x1 = Fold(x1, overBlock, Load16(p + 16));
    x2 = Fold(x2, overBlock, Load16(p + 32));
    x3 = Fold(x3, overBlock, Load16(p + 48));
  }
  x1 = Fold(x0, overPiece, x1);
  x2 = Fold(x1, overPiece, x2);
  x3 = Fold(x2, overPiece, x3);
  for (; size >= 16; p += 16, size -= 16) x3 = Fold(x3, overPiece, Load16(p));
  // An unaligned store: 32-bit Windows does not promise the stack 16-byte alignment.
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x3);
  return TableUpdate(TableUpdate(0, folded, sizeof folded), p, size);
}

bool CpuCanFold() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("pclmul");
}

#endif  // TAVRIX_CRC32_FOLDING

}  // namespace

uint32_t Crc32(const void* data, std::size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
#if TAVRIX_CRC32_FOLDING
  if (size >= FoldingLeast && Crc32Folds()) return ~FoldUpdate(~crc, p, size);
#endif
  return ~TableUpdate(~crc, p, size);
}

uint32_t Crc32Portable(const void* data, std::size_t size, uint32_t crc) {
  return ~TableUpdate(~crc, static_cast<const uint8_t*>(data), size);
}

bool Crc32Folds() {
#if TAVRIX_CRC32_FOLDING
  static const bool canFold = CpuCanFold();
  return canFold;
#else
  return false;
#endif
}
