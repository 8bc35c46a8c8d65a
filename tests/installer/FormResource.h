// The installer tests' main form: a form description in text, made binary and registered as the
// resource TFORM1 that the program builds its main form from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ObjectText.h"
#include "Resources.h"
#include "Streams.h"

inline void RegisterForm(const std::string& text) {
  TMemoryStream in, out;
  in.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  in.SetPosition(0);
  ObjectTextToBinary(in, out);
  RegisterResource("TFORM1", std::string(reinterpret_cast<const char*>(out.Memory()),
                                         static_cast<std::size_t>(out.Size())));
}
