// Objects nest at most kMaxJsonDepth deep, so the merge of two of them
// recurses at most that deep.
#include "core/json/json_merge.h"

#include "core/json/json_member_order.h"

namespace trelun {

namespace {

void WriteValue(const JsonValueRef& v, JsonTextBuffer& out) { out.Append(JsonNodeText(v), v.node->value_length); }

void WriteName(const JsonNode* member, JsonTextBuffer& out) {
  out.Append('"');
  out.Append(member->name, member->name_length);
  out.Append("\": ", 3);
}

// The elements of an array, or the value itself when it is no array.
void WriteItems(const JsonValueRef& v, bool& first, JsonTextBuffer& out) {
  if (v.node->kind != JsonNodeKind::kArray) {
    if (!first) out.Append(", ", 2);
    WriteValue(v, out);
    first = false;
    return;
  }
  for (const JsonNode* e = v.node->first_child; e != nullptr; e = e->next_sibling) {
    if (!first) out.Append(", ", 2);
    WriteValue({e, v.text}, out);
    first = false;
  }
}

void MergeObjects(const JsonValueRef& a, const JsonValueRef& b, JsonTextBuffer& out) {
  out.Append('{');
  const JsonNode* x = a.node->first_child;
  const JsonNode* y = b.node->first_child;
  bool first = true;
  while (x != nullptr || y != nullptr) {
    if (!first) out.Append(", ", 2);
    first = false;
    const int order = x == nullptr ? 1 : y == nullptr ? -1 : CompareJsonNames(*x, *y);
    if (order < 0) {
      WriteName(x, out);
      WriteValue({x, a.text}, out);
      x = x->next_sibling;
    } else if (order > 0) {
      WriteName(y, out);
      WriteValue({y, b.text}, out);
      y = y->next_sibling;
    } else {
      WriteName(x, out);
      MergeJsonValues({x, a.text}, {y, b.text}, out);
      x = x->next_sibling;
      y = y->next_sibling;
    }
  }
  out.Append('}');
}

}  // namespace

void MergeJsonValues(const JsonValueRef& a, const JsonValueRef& b, JsonTextBuffer& out) {
  if (a.node->kind == JsonNodeKind::kObject && b.node->kind == JsonNodeKind::kObject) {
    MergeObjects(a, b, out);
    return;
  }
  out.Append('[');
  bool first = true;
  WriteItems(a, first, out);
  WriteItems(b, first, out);
  out.Append(']');
}

}  // namespace trelun
