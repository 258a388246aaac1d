// The normal form: members ordered by the bytes of their names, the first
// of equal names kept, the text written compactly. The order is a stable
// merge sort of each object's members, so an object of many members costs
// n log n and the first of equal names stays first.
#include <cstring>

#include "core/json/json_document.h"
#include "core/json/json_member_order.h"
#include "core/json/json_text_writer.h"

namespace trelun {

namespace {

// A member to sort: its name's first eight bytes as a big-endian number
// (zeros behind a shorter name: a written name holds no zero byte, its NUL
// is escaped), so most comparisons are one integer comparison.
struct SortEntry {
  uint64_t prefix;
  JsonNode* node;
};

uint64_t NamePrefix(const JsonNode& node) {
  uint64_t prefix = 0;
  for (int32_t i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (i < node.name_length) prefix |= static_cast<unsigned char>(node.name[i]);
  }
  return prefix;
}

bool Before(const SortEntry& a, const SortEntry& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  return CompareJsonNames(*a.node, *b.node) < 0;
}

// A stable merge sort of entries[0..n) (short runs by insertion first);
// returns the array that holds the result, entries or scratch.
SortEntry* MergeSort(SortEntry* entries, SortEntry* scratch, int32_t n) {
  constexpr int32_t kRun = 8;
  for (int32_t lo = 0; lo < n; lo += kRun) {
    const int32_t hi = lo + kRun < n ? lo + kRun : n;
    for (int32_t i = lo + 1; i < hi; ++i) {
      const SortEntry moving = entries[i];
      int32_t j = i;
      for (; j > lo && Before(moving, entries[j - 1]); --j) entries[j] = entries[j - 1];
      entries[j] = moving;
    }
  }
  SortEntry* from = entries;
  SortEntry* to = scratch;
  for (int32_t width = kRun; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      const int32_t mid = lo + width < n ? lo + width : n;
      const int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      int32_t l = lo;
      int32_t r = mid;
      for (int32_t k = lo; k < hi; ++k) to[k] = (r < hi && (l == mid || Before(from[r], from[l]))) ? from[r++] : from[l++];
    }
    SortEntry* swap = from;
    from = to;
    to = swap;
  }
  return from;
}

// Orders one object's members; false when the pool has no room.
bool SortMembers(CTrelunBufferPool& pool, JsonNode& object) {
  const int32_t n = object.member_count;
  if (n < 2) return true;
  auto* entries = static_cast<SortEntry*>(pool.Alloc(static_cast<uint32_t>(n) * 2 * sizeof(SortEntry)));
  if (entries == nullptr) return false;
  bool sorted = true;
  int32_t i = 0;
  for (JsonNode* member = object.first_child; member != nullptr; member = member->next_sibling, ++i) {
    entries[i] = SortEntry{NamePrefix(*member), member};
    if (i > 0 && Before(entries[i], entries[i - 1])) sorted = false;
  }
  // A text in normal form (read back, copied) is sorted already.
  if (sorted) return true;
  const SortEntry* order = MergeSort(entries, entries + n, n);
  object.first_child = order[0].node;
  for (int32_t k = 1; k < n; ++k) order[k - 1].node->next_sibling = order[k].node;
  order[n - 1].node->next_sibling = nullptr;
  return true;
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

int32_t OrderJsonMembers(CTrelunBufferPool& pool, JsonNode* root) {
  for (auto* node = root; node != nullptr; node = const_cast<JsonNode*>(NextJsonNode(node, root))) {
    if (node->kind != JsonNodeKind::kObject) continue;
    if (!SortMembers(pool, *node)) return kOutOfMemory;
    DropLaterDuplicates(*node);
  }
  return kOk;
}

int32_t CTrelunJson::Normalize() {
  if (root_ == nullptr) return kInvalidJsonText;
  if (const int32_t code = OrderJsonMembers(Pool(), root_); code != kOk) return code;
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
