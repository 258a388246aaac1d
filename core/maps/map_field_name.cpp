/*
 * Keeps column numbers under upper-cased, zero-padded names in chained buckets. Insert and
 * InsertNew share Put, and lookups and removals share FindNode; both paths take the key and the
 * bucket from HashName, so they agree on where a name belongs. A removed node stays in its chain
 * with an empty name until Put reuses it. No lock is taken here.
 */
#include "core/maps/map_field_name.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/common/dcheck.h"
#include "core/maps/chain_check.h"
#include "core/maps/map_results.h"
#include "core/maps/plain_buckets.h"

namespace trelun {
namespace {

// The term of one key byte in the bucket sum.
int32_t NameByteTerm(int8_t c) {
  if (c <= 64) return c;
  if (c <= 96) return c - 65;
  if (c <= 122) return c - 97;
  return c - 80;
}

}  // namespace

uint32_t CMapFieldName::HashName(const char* name, Key* key) const {
  TRELUN_DCHECK(bucket_count_ > 0);
  // Zeroing the whole key, padding included, lets the callers compare all of text with memcmp.
  // Bytes past the 64th are not copied, so names that differ only there share one key.
  std::memset(key, 0, sizeof *key);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kNameBytes && name[i] != '\0'; ++i) {
    const char given = name[i];
    const char c = given >= 'a' && given <= 'z' ? static_cast<char>(given - 'a' + 'A') : given;
    key->text[i] = c;
    // The term folds case by itself: 'B' and 'b' both add 1. "Ab1" sums to 0 + 1 + 49 = 50, which
    // is bucket 2 of 8. A negative term wraps in the unsigned sum, so the result of the modulo
    // stays in range.
    if (i < kHashedBytes) sum += static_cast<uint32_t>(NameByteTerm(static_cast<int8_t>(given)));
  }
  return sum % static_cast<uint32_t>(bucket_count_);
}

int32_t CMapFieldName::Init(uint32_t n) {
  RemoveAll();
  // RemoveAll leaves this field alone. Were it kept, an Insert after a failed Init would build a
  // table of the old deferred size.
  deferred_buckets_ = 0;
  buckets_ = CreatePlainBuckets<Node>(n, &bucket_count_);
  return buckets_ == nullptr ? map_result::kOutOfMemory : map_result::kOk;
}

void CMapFieldName::InitAtFirstInsert(uint32_t n) {
  RemoveAll();
  deferred_buckets_ = n;
}

void CMapFieldName::RemoveAll() { DestroyPlainBuckets(buckets_, bucket_count_); }

int32_t CMapFieldName::Insert(const char* name, uint8_t column) { return Put(name, column, true); }

int32_t CMapFieldName::InsertNew(const char* name, uint8_t column) { return Put(name, column, false); }

int32_t CMapFieldName::Put(const char* name, uint8_t column, bool replace) {
  if (name == nullptr || name[0] == '\0') return map_result::kBadArgument;
  if (buckets_ == nullptr && deferred_buckets_ != 0) {
    buckets_ = CreatePlainBuckets<Node>(deferred_buckets_, &bucket_count_);
    if (buckets_ == nullptr) return map_result::kOutOfMemory;
  }
  if (buckets_ == nullptr) return map_result::kNotInitialised;
  Key key;
  Node*& head = buckets_[HashName(name, &key)];
  Node* free_node = nullptr;
  for (Node* n = head; n != nullptr; n = n->next) {
    // The first free node is only remembered, because the name itself may still follow further
    // down the chain.
    if (n->name.text[0] == '\0') {
      if (free_node == nullptr) free_node = n;
    } else if (std::memcmp(n->name.text, key.text, sizeof key.text) == 0) {
      if (replace) n->column = column;
      return map_result::kKeyPresent;
    }
  }
  if (free_node != nullptr) {
    free_node->name = key;
    free_node->column = column;
    return map_result::kOk;
  }
  Node* node = new (std::nothrow) Node{key, column, head};
  if (node == nullptr) return map_result::kOutOfMemory;
  // head is a reference to the bucket slot, so this assignment links the node into the table.
  head = node;
  return map_result::kOk;
}

CMapFieldName::Node* CMapFieldName::FindNode(const char* name) const {
  if (name == nullptr || name[0] == '\0' || buckets_ == nullptr) return nullptr;
  Key key;
  for (Node* n = buckets_[HashName(name, &key)]; n != nullptr; n = n->next) {
    if (n->name.text[0] != '\0' && std::memcmp(n->name.text, key.text, sizeof key.text) == 0) return n;
  }
  return nullptr;
}

uint8_t CMapFieldName::Find(const char* name) const {
  Node* node = FindNode(name);
  // A column stored as 0 reads the same as an absent name.
  return node == nullptr ? 0 : node->column;
}

void CMapFieldName::Remove(const char* name) {
  // The emptied name makes the node free. Its old column number stays but cannot be reached, since
  // FindNode skips empty names.
  if (Node* node = FindNode(name)) std::memset(&node->name, 0, sizeof node->name);
}

bool CMapFieldName::CheckInvariants() const {
  if (buckets_ == nullptr) return true;
  auto judge = [this](const Node& n, uint32_t b) {
    Key key;
    // Hashing the stored upper-case text gives the bucket of the spelling first inserted, because
    // both cases of a letter have the same term.
    return n.name.text[0] == '\0' ? NodeCheck::kFree : HeldIn(HashName(n.name.text, &key) == b);
  };
  uint32_t held = 0;
  return CheckChains(static_cast<uint32_t>(bucket_count_), [this](uint32_t b) { return buckets_[b]; }, PlainNext{},
                     judge, &held);
}

}  // namespace trelun
