#pragma once
// The columns of the table the CHECK condition tests and the fuzz target
// bind to: a = 1, b = 2, `odd name` = 3, in any case; 0 for other names.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun::testing {

inline uint8_t CheckTableColumn(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "a") return 1;
  if (lower == "b") return 2;
  if (lower == "odd name") return 3;
  return 0;
}

}  // namespace trelun::testing
