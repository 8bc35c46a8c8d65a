// CRC-32 of IEEE 802.3: the reflected polynomial 0xEDB88320, the register preset to all ones and
// inverted at the end, as zip and PNG use it. The installer image is guarded by it, and the setup
// program takes it over its whole file at every start, so it has a fast path: on x86 CPUs with
// carry-less multiplication (PCLMULQDQ) it folds 64 bytes a step, elsewhere it uses tables.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of size bytes at data. Pass the result of one call as crc to the next to checksum
// data that comes in pieces; the result is the same however the data is cut, and the same on
// every CPU.
uint32_t Crc32(const void* data, std::size_t size, uint32_t crc = 0);

// Crc32 by the tables alone, whatever the CPU: what Crc32 computes where it cannot fold, and the
// yardstick that tests and benchmarks hold the folding against.
uint32_t Crc32Portable(const void* data, std::size_t size, uint32_t crc = 0);

// Whether Crc32 folds by carry-less multiplication on this CPU (for inputs of more than a few
// dozen bytes); decided once, from what the CPU reports about itself.
bool Crc32Folds();
