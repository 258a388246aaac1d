#pragma once
// Walking the records of one kind: the full chain first, then the
// free-space chain, block by block, records in the order they lie in each
// block. Every map entry and block is checked before it is read, and a walk
// that takes more steps than the map has entries is a loop. Nothing is
// allocated; records are handed out in place.
//
//   KindBlockWalk walk(image, system_kind::kIndexes);
//   SystemBlockRef block;
//   while ((rc = walk.Next(&block)) == kOk && block.data != nullptr) {
//     BlockRecords records(block.data);
//     for (int32_t i = 0; i < records.count(); ++i) Load(records.At(i));
//   }
#include <cstdint>

#include "formats/layout_field.h"
#include "formats/system_file_image.h"

namespace trelun {

class KindBlockWalk {
 public:
  // A kind outside 1 to 99, or one whose OBJECTMAP entry carries another
  // OBJECTID (never used), has no blocks.
  KindBlockWalk(const SystemFileImage& image, OBJECTID kind);

  // 0 with the next block, or with block->data null at the end. 4 for a
  // damaged chain or map, 20 or 15 for a block that is not of the kind
  // (CheckBlockOfKind); after a failure the walk stays ended.
  [[nodiscard]] int32_t Next(SystemBlockRef* block);

 private:
  int32_t Fail(int32_t rc, SystemBlockRef* block);

  const SystemFileImage& image_;
  OBJECTID kind_;
  int64_t next_entry_ = 0;
  int64_t free_chain_ = 0;
  bool on_free_chain_ = false;
  int32_t steps_left_ = 0;
};

// The fixed records of a block that passed CheckBlockHead.
class BlockRecords {
 public:
  explicit BlockRecords(uint8_t* block)
      : block_(block),
        size_(LAYOUT_LOAD(block, SystemBlockHead, record_size)),
        count_(LAYOUT_LOAD(block, SystemBlockHead, record_count)) {}
  int32_t count() const { return count_; }
  int32_t record_size() const { return size_; }
  uint8_t* At(int32_t position) const { return block_ + RecordOffset(position); }
  int32_t RecordOffset(int32_t position) const { return kBlockRecordsOffset + position * size_; }

 private:
  uint8_t* block_;
  int32_t size_;
  int32_t count_;
};

// Calls visit(block, position, record) for every fixed record of a kind and
// returns the walk's result; a non-zero result of visit stops the walk and
// is returned.
template <typename Visit>
[[nodiscard]] int32_t ForEachSystemRecord(const SystemFileImage& image, OBJECTID kind, Visit&& visit) {
  KindBlockWalk walk(image, kind);
  SystemBlockRef block;
  int32_t rc;
  while ((rc = walk.Next(&block)) == 0 && block.data != nullptr) {
    BlockRecords records(block.data);
    for (int32_t i = 0; i < records.count(); ++i) {
      if (int32_t visited = visit(block, i, records.At(i)); visited != 0) return visited;
    }
  }
  return rc;
}

}  // namespace trelun
