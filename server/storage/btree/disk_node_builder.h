#pragma once
// Builds a disk index node in a scratch block, entry by entry, with its
// records copied and compacted at the block's end. Rebuilt nodes (split
// halves, purges, merges) are made this way and written over the real
// node only once complete, so a failure leaves the real node as it was.
#include <cstdint>
#include <memory>

#include "server/storage/btree/disk_index_node.h"
#include "server/storage/btree/disk_key_record.h"

namespace trelun {

class DiskNodeBuilder {
 public:
  // An empty node with `header`'s block fields, links and stamps, and
  // `max_source`'s largest key to carry over (null: none).
  DiskNodeBuilder(uint8_t* scratch, const DiskIndexNode* header, const DiskIndexNode* max_source);

  // Copies entry `entry` of `source` (its record and child) to the end of
  // the area. kBtreeKeyOffsetError for a record outside the source's key
  // area, kOutOfMemory when it does not fit, kAreaTypeError for a new-key
  // entry after old-key entries.
  [[nodiscard]] int32_t CopyEntry(const DiskKeyColumns& columns, const DiskIndexNode* source, int32_t entry,
                                  uint8_t area);
  [[nodiscard]] int32_t CopyEntries(const DiskKeyColumns& columns, const DiskIndexNode* source, int32_t first,
                                    int32_t last, uint8_t area);
  // Builds the key's record (`key` null: the maximal key of an inner node)
  // as the next new-key entry.
  [[nodiscard]] int32_t AppendKey(const DiskKeyColumns& columns, const KeyConditionList* key, int32_t length,
                                  uint32_t child);
  // The largest key: the carried-over one (its record copied when no entry
  // brought it), or the given entry's record.
  [[nodiscard]] int32_t FinishMaxKey(const DiskKeyColumns& columns);
  void SetMaxKeyToEntry(int32_t entry);

  DiskIndexNode* node() const { return node_; }

 private:
  [[nodiscard]] int32_t Append(const uint8_t* record, int32_t length, uint32_t child, uint8_t area,
                               uint16_t* offset);

  DiskIndexNode* node_;
  const DiskIndexNode* max_source_;
  uint16_t max_target_ = 0;
};

// A scratch block of the node size; null when memory is short.
std::unique_ptr<uint8_t[]> NewScratchBlock(int32_t block_size);

}  // namespace trelun
