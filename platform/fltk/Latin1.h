// Text between the program's 8-bit code page (Latin-1) and the UTF-8 that FLTK and the X
// clipboard use.
#pragma once

#include <string>
#include <string_view>

// Every byte as the character of that code: always valid UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// Each character of UTF-8 text as its Latin-1 byte; a character outside Latin-1, and a byte
// that does not begin a well-formed UTF-8 sequence, become "?".
std::string Utf8ToLatin1(std::string_view text);
