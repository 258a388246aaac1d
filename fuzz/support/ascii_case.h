#pragma once
// Texts with their ASCII letters in one case, as the readers that ignore
// letter case fold them (core/text/ascii_fold.h).
#include <string>
#include <string_view>

#include "core/text/ascii_fold.h"

namespace trelun::fuzz {

inline std::string AsciiUpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldAsciiUpper(static_cast<uint8_t>(c)));
  return out;
}

inline std::string AsciiLowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace trelun::fuzz
