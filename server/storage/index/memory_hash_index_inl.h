#pragma once
// The lookup walk of CMemoryHashIndex (included by memory_hash_index.h).
#include "formats/layout_field.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

// The row a node names, without the removed mark.
inline DataID HashNodeRow(const uint8_t* node) {
  return static_cast<DataID>(LAYOUT_LOAD(node, HashNodeHead, data_id) & ~kHashKeyRemoved);
}
inline bool HashNodeRemoved(const uint8_t* node) {
  return (LAYOUT_LOAD(node, HashNodeHead, data_id) & kHashKeyRemoved) != 0;
}

template <typename Visit>
int32_t CMemoryHashIndex::FindHashKey(const ValueCell& key, Visit&& visit) {
  if (growth_damaged_) return Damaged(LAYOUT_LOAD(table_, HashTableHead, new_table));
  for (uint8_t* table : {table_, new_table_}) {
    if (table == nullptr) continue;
    const uint8_t* bucket = BucketOf(table, GetBucket(key, BucketCountOf(table)));
    const int32_t count = LAYOUT_LOAD(bucket, HashBucket, count);
    int64_t at = LAYOUT_LOAD(bucket, HashBucket, first);
    for (int32_t steps = 0; at != 0; ++steps) {
      const uint8_t* node = NodeAt(at);
      if (node == nullptr || steps >= count) return Damaged(at);
      // A key its row lost is still visited: the reader's snapshot may see
      // the row as it was.
      if (NodeKeyEquals(node, key)) {
        met_removed_key_ = met_removed_key_ || HashNodeRemoved(node);
        visit(HashNodeRow(node));
      }
      at = LAYOUT_LOAD(node, HashNodeHead, next);
    }
  }
  return kOk;
}

}  // namespace trelun
