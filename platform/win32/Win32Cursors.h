// Pointer shapes of the Win32 backend: the standard numbers as the system's own cursors
// (crHandPoint the system's hand), the application's (positive numbers of the screen's cursor
// table) as cursors made from their monochrome images.
#pragma once

#include <map>
#include <string>

#include "WidgetSet.h"
// Last: the system's headers define DT_LEFT, MB_OK ... as macros, which would rewrite ours.
#include "WinApi.h"

class TWin32Cursors {
 public:
  TWin32Cursors() = default;
  // Destroys the cursors it made; none may be shown then.
  ~TWin32Cursors();
  TWin32Cursors(const TWin32Cursors&) = delete;
  TWin32Cursors& operator=(const TWin32Cursors&) = delete;

  // The cursor of that number: a standard shape, the registered image of a positive number, or
  // the arrow for a number without either. Never null.
  HCURSOR Handle(TCursor cursor);

 private:
  // A cursor made from a shape of the table, kept while that number's shape stays the same.
  struct TMade {
    std::string Shape;
    HCURSOR Handle = nullptr;
  };
  std::map<TCursor, TMade> FMade;
};
