#pragma once
// A parsed JSON path: a list of steps from the root step to the end step.
//
// Two languages. The stored columns' one (CTrelunJson) takes `$`, quoted
// member names (`."a"`) and plain indexes (`[2]`). MySQL's (CMysqlJson)
// adds unquoted names (`.a`), the member wildcard `.*`, the element
// wildcard `[*]` (also written `*` alone), and element ranges
// `[m to n]`; MySQL's any-depth step `**` is refused rather than read as
// two steps that name other places.
#include <cstdint>

namespace trelun {

enum class JsonPathStepKind : int32_t {
  kRoot = 1,
  kMember = 2,
  kIndex = 3,
  kRange = 4,
  kEnd = 5,
};

struct JsonPathStep {
  JsonPathStepKind kind;
  // The step's text: a member name in double quotes as written in the path
  // (escapes unchanged), an index's digits or "*", a range's lower bound.
  int32_t text_length;
  // A member: 0 for the wildcard name *, else -1. An index: its value, -1
  // for the wildcard. A range: its lower bound. The root and end: -1.
  int32_t index;
  // A range's upper bound; -1 for an index, 0 for the others.
  int32_t upper;
  JsonPathStep* next;
  const char* text;  // NUL-terminated
  // A member's name in its one written form (json_member_name.h), without
  // quotes; what the tree's and the key index's names compare with.
  const char* name;
  int32_t name_length;
};

inline bool IsJsonWildcard(const JsonPathStep& step) {
  return (step.kind == JsonPathStepKind::kMember && step.index == 0) ||
         (step.kind == JsonPathStepKind::kIndex && step.index == -1);
}

}  // namespace trelun
