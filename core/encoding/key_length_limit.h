#pragma once
// The bound MySQL 5.7 puts on a B-tree key, checked when a key is declared:
// each part and the whole key at most 3072 bytes, a text part counted as
// its characters times the widest character of its character set. A plain
// key over a longer text is cut to the prefix that fits, with a warning; a
// unique or primary key, or a key longer in all, is refused.
#include <cstdint>

#include "core/text/column_charset.h"

namespace trelun {

inline constexpr int32_t kMaxKeyBytes = 3072;

// One key part as its column declares it.
struct KeyPartShape {
  uint8_t type_code = 0;  // MySQL protocol field type
  uint8_t charset = 0;    // collation number, 0 the default
  bool binary = false;    // bytes, not characters
  int32_t length = 0;     // characters of a text, digits of a DECIMAL, bits of a BIT
  int32_t prefix = 0;     // characters keyed; 0 the whole column
};

// Bytes the part counts for against the bound.
int64_t KeyPartBytes(const KeyPartShape& part);

// Checks `count` parts of a key. kOk, with the prefix of each text part of
// a plain (not `unique`) key that alone passes the bound cut to the
// characters that fit and *cut set; kKeySizeInvalid when a part of a
// unique key, or the parts together, pass it (nothing changed).
[[nodiscard]] int32_t FitKeyLength(KeyPartShape* parts, int32_t count, bool unique, bool* cut);

// Tells the running statement's client that a key was cut (MySQL's warning
// 1071).
void WarnKeyCut();

}  // namespace trelun
