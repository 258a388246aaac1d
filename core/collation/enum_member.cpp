/*
 * Scans the members in order after cutting trailing NULs off the wanted text, so the first of
 * several equal members wins.
 */
#include "core/collation/enum_member.h"

#include <cstring>
#include <string_view>

#include "core/text/text_compare.h"

namespace trelun {

int32_t FindEnumValue(const char* const* members, int32_t memberCount, const char* text,
                      int32_t textLength, int32_t& index) {
  index = 0;
  if (members == nullptr || text == nullptr) return kNoSuchMember;
  size_t size = textLength > 0 ? static_cast<size_t>(textLength) : std::strlen(text);
  while (size > 0 && text[size - 1] == 0) --size;
  const std::string_view wanted(text, size);
  for (int32_t i = 0; i < memberCount; ++i) {
    // A null entry is skipped but keeps its position: with {null, "a"}, the text "A" gives index
    // 1.
    if (members[i] != nullptr && EqualsNoCase(members[i], wanted)) {
      index = i;
      return kOk;
    }
  }
  return kNoSuchMember;
}

}  // namespace trelun
