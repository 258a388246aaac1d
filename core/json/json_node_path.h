#pragma once
// The MySQL path that names one value of a parsed document, as JSON_SEARCH
// answers it: `$`, then `[n]` for an element and `.name` for a member, the
// name in double quotes when it is no plain identifier (`$."a b"`,
// `$[1][0].k`).
#include "core/json/json_node.h"
#include "core/json/json_text_buffer.h"

namespace trelun {

// Appends the path from `root` down to `node`, which must lie below it (or
// be it).
void AppendJsonNodePath(const JsonNode* root, const JsonNode* node, JsonTextBuffer& out);

}  // namespace trelun
