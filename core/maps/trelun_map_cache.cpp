/*
 * Maps C-string keys to records it owns, in a fixed array of chains whose first node lies in the
 * array itself. RemoveKey frees a node by nulling its key, and SetAt refills the first such node
 * of a chain before it allocates another. The key pointer is stored, not a copy of the text, so
 * the text must stay alive and unchanged as long as the entry. The code here takes no lock.
 */
#include "core/maps/trelun_map_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "platform/clock.h"

namespace trelun {

uint32_t CTrelunMapCache::HashKey(const char* key) {
  uint32_t h = 0;
  for (uint32_t i = 0; key[i] != '\0'; ++i) {
    // Bytes count as signed, and the shift starts again at 0 after 24 characters; "AB" gives 65 +
    // (66 << 1) = 197.
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(key[i]))) << (i % 24);
  }
  if (static_cast<int32_t>(h) < 0) h = 0u - h;
  return HashKeyToBucket(static_cast<int32_t>(h), static_cast<uint32_t>(kBuckets));
}

// A zeroed node is a free one, so calloc leaves each chain ready for use. Without memory heads_
// stays null and SetAt answers kOutOfMemory.
CTrelunMapCache::CTrelunMapCache(RecordDeleter deleter)
    : deleter_(deleter != nullptr ? deleter : &std::free),
      heads_(static_cast<Node*>(std::calloc(kBuckets, sizeof(Node)))) {}

CTrelunMapCache::~CTrelunMapCache() {
  RemoveAll();
  std::free(heads_);
}

CTrelunMapCache::Node* CTrelunMapCache::FindNode(const char* key) const {
  if (heads_ == nullptr || key == nullptr || key[0] == '\0') return nullptr;
  for (Node* n = &heads_[HashKey(key)]; n != nullptr; n = n->next) {
    if (n->key != nullptr && std::strcmp(n->key, key) == 0) return n;
  }
  return nullptr;
}

int32_t CTrelunMapCache::SetAt(const char* key, void* value) {
  if (key == nullptr || key[0] == '\0') return map_result::kBadArgument;
  if (heads_ == nullptr) return map_result::kOutOfMemory;
  uint64_t now = platform::FileTimeNow();
  if (Node* present = FindNode(key)) {
    void* old = present->value;
    present->key = key;
    present->value = value;
    present->stamp = now;
    // The old record goes last, when the node no longer refers to it or to the old key pointer.
    // Setting the same pointer again must not delete it, as the entry still holds it.
    if (old != value && old != nullptr) deleter_(old);
    return map_result::kOk;
  }
  Node& head = heads_[HashKey(key)];
  Node* slot = nullptr;
  for (Node* n = &head; n != nullptr && slot == nullptr; n = n->next) {
    if (n->key == nullptr) slot = n;
  }
  if (slot == nullptr) {
    slot = new (std::nothrow) Node{nullptr, nullptr, 0, head.next};
    if (slot == nullptr) return map_result::kOutOfMemory;
    head.next = slot;
  }
  slot->key = key;
  slot->value = value;
  slot->stamp = now;
  ++count_;
  return map_result::kOk;
}

void* CTrelunMapCache::Lookup(const char* key) const {
  Node* n = FindNode(key);
  return n == nullptr ? nullptr : n->value;
}

uint64_t CTrelunMapCache::StampOf(const char* key) const {
  Node* n = FindNode(key);
  return n == nullptr ? 0 : n->stamp;
}

void* CTrelunMapCache::RemoveKey(const char* key) {
  Node* n = FindNode(key);
  if (n == nullptr) return nullptr;
  // Ownership passes to the caller: deleter_ is not run for this record.
  void* value = n->value;
  n->key = nullptr;
  n->value = nullptr;
  --count_;
  return value;
}

void CTrelunMapCache::RemoveAll() {
  if (heads_ == nullptr) return;
  for (int32_t b = 0; b < kBuckets; ++b) {
    Node& head = heads_[b];
    for (Node* n = &head; n != nullptr;) {
      Node* next = n->next;
      if (n->key != nullptr && n->value != nullptr) deleter_(n->value);
      // Heads are part of the calloc block, so only the nodes after them are deleted.
      if (n != &head) delete n;
      n = next;
    }
    head = Node{nullptr, nullptr, 0, nullptr};
  }
  count_ = 0;
}

bool CTrelunMapCache::CheckInvariants() const {
  if (heads_ == nullptr) return count_ == 0;
  auto judge = [](const Node& n, uint32_t b) { return n.key == nullptr ? NodeCheck::kFree : HeldIn(HashKey(n.key) == b); };
  uint32_t held = 0;
  return CheckChains(kBuckets, [this](uint32_t b) { return &heads_[b]; }, PlainNext{}, judge, &held) &&
         held == static_cast<uint32_t>(count_);
}

}  // namespace trelun
