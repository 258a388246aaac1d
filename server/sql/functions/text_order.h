#pragma once
// Two texts in the order of "=" and ORDER BY (the system's collation):
// letter case ignored and trailing spaces not counting, or every byte
// counting under the binary rule. Both texts are given by their exact
// sizes; an empty one compares as a blank, never as "up to the NUL".
#include <cstdint>
#include <string_view>

#include "core/collation/collation.h"

namespace trelun {

inline int32_t CompareTexts(std::string_view a, std::string_view b, CollationRule rule) {
  if (rule == CollationRule::kBinary) {
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  static constexpr std::string_view kBlank = " ";
  if (a.empty()) a = kBlank;
  if (b.empty()) b = kBlank;
  return PinyinCollation().Compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                                   rule);
}

inline CollationRule RuleFor(bool binary) { return binary ? CollationRule::kBinary : CollationRule::kIgnoreCase; }

}  // namespace trelun
