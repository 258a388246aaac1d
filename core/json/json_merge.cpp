// Objects nest at most kMaxJsonDepth deep, so the merge or patch of two of
// them recurses at most that deep.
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

// One member of a patched object: a comma before every member but the
// first written.
void WriteMemberStart(const JsonNode* member, bool& first, JsonTextBuffer& out) {
  if (!first) out.Append(", ", 2);
  first = false;
  WriteName(member, out);
}

void PatchObject(const JsonValueRef* target, const JsonValueRef& patch, JsonTextBuffer& out) {
  out.Append('{');
  const bool object = target != nullptr && target->node->kind == JsonNodeKind::kObject;
  const JsonNode* x = object ? target->node->first_child : nullptr;
  const JsonNode* y = patch.node->first_child;
  bool first = true;
  while (x != nullptr || y != nullptr) {
    const int order = x == nullptr ? 1 : y == nullptr ? -1 : CompareJsonNames(*x, *y);
    if (order < 0) {
      WriteMemberStart(x, first, out);
      WriteValue({x, target->text}, out);
      x = x->next_sibling;
      continue;
    }
    if (y->kind != JsonNodeKind::kNull) {
      WriteMemberStart(y, first, out);
      const JsonValueRef kept{x, object ? target->text : nullptr};
      MergePatchJsonValues(order == 0 ? &kept : nullptr, {y, patch.text}, out);
    }
    if (order == 0) x = x->next_sibling;
    y = y->next_sibling;
  }
  out.Append('}');
}

}  // namespace

void MergePatchJsonValues(const JsonValueRef* target, const JsonValueRef& patch, JsonTextBuffer& out) {
  if (patch.node->kind != JsonNodeKind::kObject) {
    WriteValue(patch, out);
    return;
  }
  PatchObject(target, patch, out);
}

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
