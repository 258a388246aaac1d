#include "core/maps/vardata_map.h"

#include <cstdlib>

#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/heap_bucket_array.h"
#include "core/maps/map_results.h"
#include "core/maps/value_key_equal.h"
#include "core/maps/value_key_hash.h"
#include "core/maps/value_map_growth.h"

namespace trelun {

CVardataMap::~CVardataMap() { std::free(buckets_); }

int32_t CVardataMap::Init(int32_t key_columns, CTrelunBufferPool* pool) {
  if (key_columns < 0) return map_result::kBadArgument;
  count_ = 0;
  key_columns_ = key_columns;
  if (!pool_.UseOrCreate(pool) || !ReplaceWithZeroedArray(buckets_, bucket_count_, kFirstBuckets)) {
    return map_result::kOutOfMemory;
  }
  return map_result::kOk;
}

uint32_t CVardataMap::BucketOf(const ValueCell* key, uint32_t buckets) const {
  return HashKeyToBucket(HashValueKey(key, key_columns_), buckets);
}

uint32_t CVardataMap::HashKey(const ValueCell* key) const {
  return bucket_count_ == 0 ? 0 : BucketOf(key, bucket_count_);
}

// Nodes are rehashed from the keys they point at. False (the old array
// kept) without memory.
bool CVardataMap::Grow() {
  const auto buckets = static_cast<uint32_t>(GrownValueMapBucketCount(bucket_count_, UINT32_MAX));
  auto** fresh = static_cast<Node**>(std::calloc(buckets, sizeof(Node*)));
  if (fresh == nullptr) return false;
  for (uint32_t b = 0; b < bucket_count_; ++b) {
    for (Node* n = buckets_[b]; n != nullptr;) {
      Node* next = n->next;
      Node*& head = fresh[BucketOf(n->key, buckets)];
      n->next = head;
      head = n;
      n = next;
    }
  }
  std::free(buckets_);
  buckets_ = fresh;
  bucket_count_ = buckets;
  return true;
}

int32_t CVardataMap::Replace(const ValueCell* key, void* record, void** previous) {
  if ((key == nullptr && key_columns_ > 0) || previous == nullptr) return map_result::kNullArgument;
  *previous = nullptr;
  if (buckets_ == nullptr) return map_result::kNotInitialised;
  uint32_t b = BucketOf(key, bucket_count_);
  for (Node* n = buckets_[b]; n != nullptr; n = n->next) {
    if (!ValueKeysEqual(key, n->key, key_columns_)) continue;
    *previous = n->record;
    n->key = key;
    n->record = record;
    return map_result::kOk;
  }
  if (count_ >= bucket_count_ && bucket_count_ <= kLargestGrowingBuckets) {
    if (!Grow()) return map_result::kOutOfMemory;
    b = BucketOf(key, bucket_count_);
  }
  auto* node = static_cast<Node*>(pool_.Alloc(sizeof(Node)));
  if (node == nullptr) return map_result::kOutOfMemory;
  *node = Node{key, record, buckets_[b]};
  buckets_[b] = node;
  ++count_;
  return map_result::kOk;
}

}  // namespace trelun
