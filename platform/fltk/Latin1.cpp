/*
 * Converts text between single-byte Latin-1 and UTF-8: each byte from 0x80 up becomes a two-byte
 * sequence, and decoding walks the UTF-8 one sequence at a time, turning anything malformed or
 * above 0xFF into '?'.
 */
#include "Latin1.h"

#include <cstdint>

std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      utf8 += c;
    } else {
      // The lead byte carries the top two bits and the trailing byte the low six: 0xE9 becomes
      // 0xC3 0xA9.
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

namespace {

// The length of the UTF-8 sequence that a lead byte begins, or 0 for a byte that begins none.
std::size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string Utf8ToLatin1(std::string_view text) {
  std::string latin1;
  latin1.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    std::size_t length = SequenceLength(lead);
    bool wellFormed = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      wellFormed = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!wellFormed) {
      latin1 += '?';
      ++i;
      continue;
    }
    // The lead keeps 7 - length payload bits: for 0xC3 0xA9, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29
    // = 0xE9.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    latin1 += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
  return latin1;
}
