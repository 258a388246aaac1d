#include "core/json/json_node_path.h"

#include <charconv>

#include "core/json/json_text_check.h"

namespace trelun {

namespace {

bool StartsIdentifier(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool GoesOnIdentifier(unsigned char c) { return StartsIdentifier(c) || (c >= '0' && c <= '9'); }

// A name the path language reads unquoted: an identifier, letters beyond
// ASCII included. A name with an escape is quoted, so it keeps its escapes.
bool IsPlainName(const char* name, int32_t length) {
  if (length == 0 || !StartsIdentifier(static_cast<unsigned char>(name[0]))) return false;
  for (int32_t i = 1; i < length; ++i) {
    if (!GoesOnIdentifier(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

void AppendStep(const JsonNode* step, JsonTextBuffer& out) {
  if (step->parent->kind == JsonNodeKind::kArray) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, step->array_index);
    out.Append('[');
    out.Append(digits, static_cast<int32_t>(written.ptr - digits));
    out.Append(']');
    return;
  }
  out.Append('.');
  const bool plain = IsPlainName(step->name, step->name_length);
  if (!plain) out.Append('"');
  // The written form is a JSON string's inside, which a quoted path leg
  // reads back as the same name.
  out.Append(step->name, step->name_length);
  if (!plain) out.Append('"');
}

}  // namespace

void AppendJsonNodePath(const JsonNode* root, const JsonNode* node, JsonTextBuffer& out) {
  // Nesting is bounded, so the steps fit in a fixed array.
  const JsonNode* steps[kMaxJsonDepth + 1];
  int32_t count = 0;
  for (const JsonNode* n = node; n != root && n != nullptr && count <= kMaxJsonDepth; n = n->parent) {
    steps[count++] = n;
  }
  out.Append('$');
  while (count > 0) AppendStep(steps[--count], out);
}

}  // namespace trelun
