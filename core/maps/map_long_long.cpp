/*
 * Hashes each 64-bit key to a bucket and keeps the bucket's entries in a linked list of heap
 * nodes. Insert replaces a held value, else fills a node whose key is 0, else puts a new node at
 * the front; Find walks the same list. Init must have succeeded before Insert can store anything,
 * and the values stay the caller's.
 */
#include "core/maps/map_long_long.h"

#include <cstdlib>
#include <new>

#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/maps/plain_buckets.h"

namespace trelun {

int32_t CMapLongLong::Init(uint32_t n) {
  RemoveAll();
  buckets_ = CreatePlainBuckets<Node>(n, &bucket_count_);
  return buckets_ == nullptr ? map_result::kOutOfMemory : map_result::kOk;
}

void CMapLongLong::RemoveAll() { DestroyPlainBuckets(buckets_, bucket_count_); }

int32_t CMapLongLong::Insert(uint64_t key, void* value) {
  if (key == 0) return map_result::kBadArgument;
  if (buckets_ == nullptr) return map_result::kNotInitialised;
  Node*& head = buckets_[HashKeyToBucket(key, static_cast<uint32_t>(bucket_count_))];
  for (Node* n = head; n != nullptr; n = n->next) {
    if (n->key == key) {
      n->value = value;
      return map_result::kKeyPresent;
    }
  }
  // The reuse pass runs only after the whole chain was searched: a free node may stand before the
  // one holding the key, and filling it at once would leave the key in the chain twice.
  for (Node* n = head; n != nullptr; n = n->next) {
    if (n->key == 0) {
      n->key = key;
      n->value = value;
      return map_result::kOk;
    }
  }
  Node* node = new (std::nothrow) Node{key, value, head};
  if (node == nullptr) return map_result::kOutOfMemory;
  head = node;
  return map_result::kOk;
}

void* CMapLongLong::Find(uint64_t key) const {
  if (key == 0 || buckets_ == nullptr) return nullptr;
  for (Node* n = buckets_[HashKeyToBucket(key, static_cast<uint32_t>(bucket_count_))]; n != nullptr; n = n->next) {
    if (n->key == key) return n->value;
  }
  return nullptr;
}

bool CMapLongLong::CheckInvariants() const {
  if (buckets_ == nullptr) return true;
  const auto n = static_cast<uint32_t>(bucket_count_);
  auto judge = [n](const Node& node, uint32_t b) {
    return node.key == 0 ? NodeCheck::kFree : HeldIn(HashKeyToBucket(node.key, n) == b);
  };
  uint32_t held = 0;
  return CheckChains(n, [this](uint32_t b) { return buckets_[b]; }, PlainNext{}, judge, &held);
}

}  // namespace trelun
