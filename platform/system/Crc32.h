// CRC-32 of IEEE 802.3: the reflected polynomial 0xEDB88320, the register preset to all ones and
// inverted at the end, as zip and PNG use it. The installer image is guarded by it, and the setup
// program takes it over its whole file at every start.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of size bytes at data. Pass the result of one call as crc to the next to checksum
// data that comes in pieces; the result is the same however the data is cut.
uint32_t Crc32(const void* data, std::size_t size, uint32_t crc = 0);
