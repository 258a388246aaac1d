// The normal form: members ordered by the bytes of their names, the first
// of equal names kept, the text written compactly. The order is a stable
// merge sort of each member list, so an object of many members costs
// n log n and the first of equal names stays first.
#include <cstring>

#include "core/json/json_document.h"
#include "core/json/json_member_order.h"
#include "core/json/json_text_writer.h"

namespace trelun {

namespace {

// Cuts the list after n nodes and returns the rest.
JsonNode* Split(JsonNode* list, int32_t n) {
  for (int32_t i = 1; list != nullptr && i < n; ++i) list = list->next_sibling;
  if (list == nullptr) return nullptr;
  JsonNode* rest = list->next_sibling;
  list->next_sibling = nullptr;
  return rest;
}

// Appends the merge of two ordered lists at *tail; returns the new tail.
JsonNode** Merge(JsonNode* left, JsonNode* right, JsonNode** tail) {
  while (left != nullptr && right != nullptr) {
    JsonNode** from = CompareJsonNames(*right, *left) < 0 ? &right : &left;
    *tail = *from;
    tail = &(*from)->next_sibling;
    *from = (*from)->next_sibling;
  }
  *tail = left != nullptr ? left : right;
  while (*tail != nullptr) tail = &(*tail)->next_sibling;
  return tail;
}

JsonNode* SortMembers(JsonNode* head, int32_t count) {
  for (int32_t width = 1; width < count; width *= 2) {
    JsonNode* sorted = nullptr;
    JsonNode** tail = &sorted;
    JsonNode* rest = head;
    while (rest != nullptr) {
      JsonNode* left = rest;
      JsonNode* right = Split(left, width);
      rest = Split(right, width);
      tail = Merge(left, right, tail);
    }
    head = sorted;
  }
  return head;
}

void DropLaterDuplicates(JsonNode& object) {
  for (JsonNode* member = object.first_child; member != nullptr; member = member->next_sibling) {
    while (member->next_sibling != nullptr && CompareJsonNames(*member, *member->next_sibling) == 0) {
      member->next_sibling = member->next_sibling->next_sibling;
      --object.member_count;
    }
  }
}

}  // namespace

void OrderJsonMembers(JsonNode* root) {
  for (auto* node = root; node != nullptr; node = const_cast<JsonNode*>(NextJsonNode(node, root))) {
    if (node->kind != JsonNodeKind::kObject) continue;
    node->first_child = SortMembers(node->first_child, node->member_count);
    DropLaterDuplicates(*node);
  }
}

int32_t CTrelunJson::Normalize() {
  if (root_ == nullptr) return kInvalidJsonText;
  OrderJsonMembers(root_);
  const int64_t size = MeasureJsonText(root_, text_, JsonTextStyle::kCompact);
  if (size >= CTrelunBufferPool::kMaxRequest) return kOutOfMemory;
  auto* out = static_cast<char*>(Alloc(static_cast<uint32_t>(size) + 1));
  if (out == nullptr) return kOutOfMemory;
  RewriteJsonText(root_, text_, out);
  out[size] = '\0';
  text_ = out;
  length_ = static_cast<int32_t>(size);
  return kOk;
}

int32_t CTrelunJson::WritePrettyText(const char** text, int32_t* length) {
  if (root_ == nullptr) return kInvalidJsonText;
  const int64_t size = MeasureJsonText(root_, text_, JsonTextStyle::kPretty);
  if (size >= CTrelunBufferPool::kMaxRequest) return kOutOfMemory;
  auto* out = static_cast<char*>(Alloc(static_cast<uint32_t>(size) + 1));
  if (out == nullptr) return kOutOfMemory;
  WriteJsonText(root_, text_, JsonTextStyle::kPretty, out);
  out[size] = '\0';
  *text = out;
  *length = static_cast<int32_t>(size);
  return kOk;
}

}  // namespace trelun
