#pragma once
// The text of a document's tree: compact (`{"a": [2, 3], "b": 1}`) or
// indented with two blanks a level, one value a line, an empty object or
// array as `{}` or `[]`. Scalars are copied from the text they were parsed
// from, member names written in their one form (json_member_name.h).
#include <cstdint>

#include "core/json/json_node.h"

namespace trelun {

enum class JsonTextStyle : uint8_t { kCompact, kPretty };

// Bytes of the text of the tree at `root` over `text`.
int64_t MeasureJsonText(const JsonNode* root, const char* text, JsonTextStyle style);

// Writes that text to `out` (MeasureJsonText bytes, no NUL).
void WriteJsonText(const JsonNode* root, const char* text, JsonTextStyle style, char* out);

// Writes the compact text to `out` and makes the tree describe it: every
// offset and length then indexes `out`, and the member names lie in it.
void RewriteJsonText(JsonNode* root, const char* text, char* out);

}  // namespace trelun
