#pragma once
// A change of a row block, memory or cached, from before its first store
// to after its last: while one is inside, the persistence service does not
// take the block's copy for its file (formats/block_change_guard.h). A
// cached block's scope is made after the block's pin, so that it ends
// first. A scope never waits for a lock or the disk inside: the copier
// would wait out its tries and leave the block for later. Writers of
// different rows of one block, or one writer twice, may be inside together.
#include <cstdint>

#include "formats/block_change_guard.h"
#include "server/storage/blocks/memory_block.h"

namespace trelun {

// A block that becomes a row block inside the scope: its guard is entered
// although its header does not carry one yet, so that a copy taken once
// the header says it does waits for the rest of the change.
struct BecomesRowBlock {};

class BlockChangeScope {
 public:
  explicit BlockChangeScope(const CMemoryBlock* block) : BlockChangeScope(block != nullptr ? block->GetImage() : nullptr) {}
  explicit BlockChangeScope(uint8_t* image) {
    if (image == nullptr || !formats::CarriesChangeGuard(image, true)) return;
    Enter(image);
  }
  BlockChangeScope(uint8_t* image, BecomesRowBlock) {
    if (image != nullptr) Enter(image);
  }
  ~BlockChangeScope() {
    if (image_ != nullptr) formats::LeaveBlockChange(image_);
  }
  BlockChangeScope(const BlockChangeScope&) = delete;
  BlockChangeScope& operator=(const BlockChangeScope&) = delete;

 private:
  void Enter(uint8_t* image) {
    image_ = image;
    formats::EnterBlockChange(image_);
  }

  uint8_t* image_ = nullptr;
};

}  // namespace trelun
