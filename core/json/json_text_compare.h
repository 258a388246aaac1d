#pragma once
// The order of two JSON texts in normal form (a JSON column's value, a JSON
// function's result) as CompareJsonValues orders the values they write:
// what sorting, grouping and DISTINCT use for JSON cells, so that 1 and 1.0
// or two spellings of one object fall together; and a hash that agrees with
// it, for the hashed groups and sets.
#include <cstdint>
#include <string_view>
#include <vector>

namespace trelun {

// -1, 0 or 1 in *order; false when either text is no JSON. Scratch memory
// is this thread's own, reused from comparison to comparison.
[[nodiscard]] bool CompareJsonTexts(std::string_view a, std::string_view b, int* order);

// Appends the sort key (json_sort_key.h) of the value a JSON text writes to
// `key`; `*container` tells whether that value is an object or an array.
// kOk; kBadArgument when the text is no JSON; kOutOfMemory.
[[nodiscard]] int32_t AppendJsonTextSortKey(std::string_view text, std::vector<unsigned char>& key, bool* container);

// A hash of the value a JSON text writes, equal for texts CompareJsonTexts
// calls equal (numbers hash by their value as a double, strings by the
// bytes they stand for); false when the text is no JSON.
[[nodiscard]] bool HashJsonText(std::string_view text, uint64_t* hash);

}  // namespace trelun
