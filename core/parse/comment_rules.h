#pragma once
// Where SQL comments begin, read as MySQL 5.7 reads them; every lexer of
// statement text asks here so they all agree.
#include <cstddef>
#include <cstdint>

namespace trelun {

// "--" opens a comment only before a blank, a control character or the end
// of the text (5--3 is 5 - -3). `after` is the byte after the two dashes,
// or '\0' at the end of the text.
inline bool DashesOpenComment(char after) {
  const auto b = static_cast<uint8_t>(after);
  return b <= 0x20 || b == 0x7F;
}

// An executable comment /*!NNNNN ... */ runs its content only up to this
// server version; one versioned above it is a plain comment.
inline constexpr uint64_t kExecutableCommentVersion = 50730;

// The value of the digits at text[i ...] (before `size`), saturating; i is
// moved past them.
inline uint64_t ReadCommentVersion(const char* text, size_t size, size_t& i) {
  uint64_t version = 0;
  while (i < size && text[i] >= '0' && text[i] <= '9') {
    if (version < 1'000'000'000) version = version * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  return version;
}

}  // namespace trelun
