#include "core/json/json_key_index.h"

#include <cstring>

#include "core/json/json_key_index_layout.h"

namespace trelun {

namespace {

bool HasHeader(const JsonNode& node) { return node.parent == nullptr || IsJsonContainer(node.kind); }

int32_t DirectoryBytes(const JsonNode& node) {
  return static_cast<int32_t>(sizeof(JsonContainerHeader)) +
         (IsJsonContainer(node.kind) ? node.member_count * static_cast<int32_t>(sizeof(JsonMemberEntry)) : 0);
}

// Gives each container its header's place, in the order the directories
// are laid out (a container, then what is nested in its first member, then
// in its next), and the end of what is nested in it. Returns the
// directory's size.
int32_t PlaceDirectories(JsonNode* root) {
  int32_t at = 0;
  JsonNode* node = root;
  for (;;) {
    if (HasHeader(*node)) {
      node->index_offset = at;
      at += DirectoryBytes(*node);
    }
    if (node->first_child != nullptr) {
      node = node->first_child;
      continue;
    }
    for (;;) {
      if (HasHeader(*node)) node->index_end = at;
      if (node == root) return at;
      if (node->next_sibling != nullptr) {
        node = node->next_sibling;
        break;
      }
      node = node->parent;
    }
  }
}

JsonMemberEntry EntryOf(const JsonNode& node) {
  JsonMemberEntry entry{};
  entry.kind = static_cast<uint8_t>(node.kind);
  const bool member = node.parent->kind == JsonNodeKind::kObject;
  entry.key_length = member ? node.name_length : kJsonElementKey;
  const bool enclosed = node.kind == JsonNodeKind::kString || IsJsonContainer(node.kind);
  const int32_t length = node.value_length - (enclosed ? 2 : 0);
  entry.value_length = length >= kJsonLongValue ? kJsonLongValue : static_cast<uint16_t>(length);
  entry.key_offset = (member ? node.key_offset : node.value_offset) + 1;
  entry.target = IsJsonContainer(node.kind)          ? node.index_offset
                 : node.kind == JsonNodeKind::kString ? node.value_offset + 1
                                                      : node.value_offset;
  return entry;
}

void WriteDirectory(const JsonNode& node, uint8_t* out) {
  const JsonContainerHeader header{static_cast<uint16_t>(IsJsonContainer(node.kind) ? node.member_count : 0), 0,
                                   node.index_end, node.value_length};
  std::memcpy(out + node.index_offset, &header, sizeof header);
  uint8_t* at = out + node.index_offset + sizeof header;
  for (const JsonNode* child = node.first_child; child != nullptr; child = child->next_sibling) {
    const JsonMemberEntry entry = EntryOf(*child);
    std::memcpy(at, &entry, sizeof entry);
    at += sizeof entry;
  }
}

}  // namespace

int64_t GetKeyIndexSize(const CTrelunJson& document) {
  const JsonNode* root = document.Root();
  if (root == nullptr) return document.Length();
  int64_t size = document.Length();
  for (const JsonNode* node = root; node != nullptr; node = NextJsonNode(node, root)) {
    if (HasHeader(*node)) size += DirectoryBytes(*node);
  }
  return size;
}

void WriteJsonKeyIndex(CTrelunJson& document, uint8_t* out) {
  auto* root = const_cast<JsonNode*>(document.Root());
  if (root == nullptr) return;  // no document: nothing is stored (GetKeyIndexSize counts its text only)
  const int32_t text_at = PlaceDirectories(root);
  for (const JsonNode* node = root; node != nullptr; node = NextJsonNode(node, root)) {
    if (HasHeader(*node)) WriteDirectory(*node, out);
  }
  std::memcpy(out + text_at, document.Text(), static_cast<size_t>(document.Length()));
}

}  // namespace trelun
