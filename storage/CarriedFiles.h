// The files that a form description carries, looked at without building the form: each file
// source of the description (an object of class TFileSource or of one derived from it) whose
// "FileData" value stands in it, with the settings that its reader sees, and the file unpacked on
// demand into any stream. For the setup program's --check, --list and --extract, which must make
// no temporary extraction file.
//
// What is found and unpacked is what building the form would unpack: the same objects, each
// value with the Compress and Extension that the reader has set when it reaches the value (the
// properties before it, in their order), the last value where an object gives two, and the same
// unpacking (UnpackFileData) with the same messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Streams.h"

struct TCarriedFile {
  // The component's Name, or its class name when it has none (as the reader's messages name it).
  std::string Name;
  std::string Extension;
  // The value's layout: one compressed container (True) or plain (False).
  bool Compress = false;
  // The "FileData" value as stored, without its type byte and length.
  std::string Value;
};

// The carried files of the binary form description read from description's position, in the
// order of the description. Raises what ReadFormTree raises for a description that cannot be
// walked, and EReadError "Error reading %s.%s: %s" (with the component, the property and the
// reason) for a property of a file source that its reader refuses, "Invalid property value" for a
// "FileData" that is not a binary value among them.
std::vector<TCarriedFile> FindCarriedFiles(TStream& description);

// Unpacks the file into dest at its position, as building the form unpacks it into the temporary
// extraction file, and returns how many bytes were written. Raises EReadError "Error reading
// <Name>.FileData: <reason>" where UnpackFileData fails (a container of the wrong type, a value
// that ends early, a damaged block); a failure of dest itself (EWriteError when it takes less
// than it is given, or whatever it raises) comes through unwrapped.
int64_t UnpackCarriedFile(const TCarriedFile& file, TStream& dest);
