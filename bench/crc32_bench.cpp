// Speed of the CRC-32 that guards the installer image, both ways, beside zlib's crc32, in one run.
//
//   crc32/portable  the tables, sixteen bytes a step, as on every CPU
//   crc32/fast      Crc32 as the programs call it: folding by carry-less multiplication where
//                   the CPU has it (reported as skipped where it has not)
//   crc32/zlib      zlib's crc32, an established implementation of the same checksum
//
// Each over pseudo-random bytes of a few sizes: 6 MiB, about an image with 2 MiB of payload
// (the setup program and its block); 64 KiB, which stays in the caches; and 64 to 256 bytes,
// where the folding starts to pay. The three must agree on every size before anything is timed.
//
// Counters: bytes_per_second counts the bytes checksummed per second of CPU time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Crc32.h"

namespace {

using TCrcFunction = uint32_t (*)(const uint8_t* data, std::size_t size);

uint32_t Portable(const uint8_t* data, std::size_t size) { return Crc32Portable(data, size); }
uint32_t Fast(const uint8_t* data, std::size_t size) { return Crc32(data, size); }
uint32_t Zlib(const uint8_t* data, std::size_t size) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

struct TCrcKind {
  const char* Name;
  TCrcFunction Function;
};
constexpr TCrcKind CrcKinds[] = {{"portable", Portable}, {"fast", Fast}, {"zlib", Zlib}};

constexpr std::size_t Sizes[] = {64, 128, 256, 64 << 10, 6 << 20};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  static std::vector<uint8_t> bytes(Sizes[std::size(Sizes) - 1]);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);

  std::printf("carry-less multiplication: %s\n",
              Crc32Folds() ? "yes, crc32/fast folds" : "no, crc32/fast uses the tables");
  for (const std::size_t size : Sizes) {
    const uint32_t expected = Zlib(bytes.data(), size);
    for (const TCrcKind& kind : CrcKinds) {
      if (kind.Function(bytes.data(), size) != expected) {
        std::fprintf(stderr, "crc32/%s disagrees with zlib over %zu bytes\n", kind.Name, size);
        return 1;
      }
    }
  }

  for (const TCrcKind& kind : CrcKinds) {
    for (const std::size_t size : Sizes) {
      const TCrcFunction function = kind.Function;
      const bool fast = function == Fast;
      benchmark::RegisterBenchmark(
          (std::string("crc32/") + kind.Name + "/" + std::to_string(size)).c_str(),
          [function, fast, size](benchmark::State& state) {
            if (fast && !Crc32Folds()) {
              state.SkipWithError("this CPU has no carry-less multiplication");
              return;
            }
            for (auto _ : state) benchmark::DoNotOptimize(function(bytes.data(), size));
            state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
          });
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
