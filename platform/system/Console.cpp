// The terminal's services that are the same on every system, on top of those of
// Console_posix.cpp and Console_win32.cpp.
#include <cstdlib>

#include "Console.h"

namespace {

// A count of rows or columns given as text, such as LINES and COLUMNS hold.
bool PositiveNumber(const char* text, int& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (*end != '\0' || number <= 0 || number > 10000) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

TTerminalSize TerminalSize() {
  TTerminalSize size;
  if (TerminalWindowSize(size)) return size;
  PositiveNumber(std::getenv("LINES"), size.Rows);
  PositiveNumber(std::getenv("COLUMNS"), size.Columns);
  return size;
}

bool ReadLine(std::string& line) {
  line.clear();
  int byte = ReadInputByte();
  if (byte < 0) return false;
  while (byte >= 0 && byte != '\n') {
    line += static_cast<char>(byte);
    byte = ReadInputByte();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}
