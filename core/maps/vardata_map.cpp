#include "core/maps/vardata_map.h"

#include "core/maps/chain_check.h"
#include "core/maps/map_results.h"
#include "core/maps/plain_buckets.h"
#include "core/maps/value_key_equal.h"

namespace trelun {

// Nodes are rehashed from the keys they point at. False (the old array
// kept) without memory.
bool CVardataMap::Grow() {
  uint32_t buckets = 0;
  Node** fresh = GrownArray(&buckets);
  if (fresh == nullptr) return false;
  RelinkPlainChains(buckets_, bucket_count_, fresh, [&](const Node& n) { return BucketOf(n.key, buckets); });
  TakeArray(fresh, buckets);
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

bool CVardataMap::CheckInvariants() const {
  if (buckets_ == nullptr) return count_ == 0;
  auto judge = [this](const Node& n, uint32_t b) { return HeldIn(BucketOf(n.key, bucket_count_) == b); };
  uint32_t nodes = 0;
  return CheckChains(bucket_count_, [this](uint32_t b) { return buckets_[b]; }, PlainNext{}, judge, &nodes) &&
         nodes == count_;
}

}  // namespace trelun
