#pragma once
// Comparing JSON values as MySQL 5.7 does: numbers by value whatever their
// form (1 = 1.0), strings by the bytes they stand for (escapes resolved),
// arrays element by element, objects member by member; values of different
// JSON types order by type, NULL lowest, then numbers, strings, objects,
// arrays and booleans.
#include <cstdint>

#include "core/json/json_node.h"
#include "core/memory/arena_pool.h"

namespace trelun {

// A value of a parsed document: its node and the text the node indexes.
struct JsonValueRef {
  const JsonNode* node;
  const char* text;
};

// The rank of a value's JSON type in that order: 0 for null up to 5 for
// booleans, every number 1.
int JsonTypeRank(JsonNodeKind kind);

// -1, 0 or 1. Strings with escapes are resolved into the pool; when it has
// no room their written bytes are compared.
int CompareJsonValues(const JsonValueRef& a, const JsonValueRef& b, CTrelunBufferPool& pool);

// A number's value as a long double, which holds every 64-bit integer and
// every double exactly: numbers order by these values as CompareJsonValues
// orders them, and equal numbers (1, 1.0, 1e0) give one value.
long double JsonNumberValue(const JsonValueRef& number);

// The double a number's text gives, as comparisons read it: a number
// beyond the range of doubles reads as an infinity of its sign, one below
// it as zero.
double ReadJsonDouble(const char* text, int32_t length);

// MySQL's containment (JSON_CONTAINS): a scalar contains an equal scalar;
// an object contains an object whose every member it has with a value that
// contains the candidate's; an array contains a value one of its elements
// contains, and an array whose every element it contains.
bool JsonContains(const JsonValueRef& target, const JsonValueRef& candidate, CTrelunBufferPool& pool);

// The text of a node: its bytes in the text it was parsed from.
inline const char* JsonNodeText(const JsonValueRef& v) { return v.text + v.node->value_offset; }

}  // namespace trelun
