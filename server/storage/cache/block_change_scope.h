#pragma once
// A row change of a cached table block, from before its first store to
// after its last: while one is inside, the persistence service does not
// take the block's copy for its file (formats/block_change_guard.h). Made
// after the block's pin, so that it ends first. A scope never waits for a
// lock or the disk inside: the flush would wait out its tries and leave
// the block for later.
#include <cstdint>

#include "formats/block_change_guard.h"
#include "server/storage/blocks/table_block.h"

namespace trelun {

class BlockChangeScope {
 public:
  explicit BlockChangeScope(CTableBlock* block) {
    uint8_t* image = block != nullptr ? block->GetImage() : nullptr;
    if (image == nullptr || !formats::CarriesChangeGuard(image, true)) return;
    image_ = image;
    formats::EnterBlockChange(image_);
  }
  ~BlockChangeScope() {
    if (image_ != nullptr) formats::LeaveBlockChange(image_);
  }
  BlockChangeScope(const BlockChangeScope&) = delete;
  BlockChangeScope& operator=(const BlockChangeScope&) = delete;

 private:
  uint8_t* image_ = nullptr;
};

}  // namespace trelun
