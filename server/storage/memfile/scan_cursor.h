#pragma once
// Where a full scan of a memory table stands: the node of the block being
// read in the table's block list and the slot cursor in that block (0 at
// its start). A node stays valid while the table is not emptied or
// dropped, which the scanning statement's table lock rules out.
#include <cstdint>

namespace trelun {

struct BlockListNode;

struct ScanCursor {
  BlockListNode* node = nullptr;
  int32_t slot = 0;
  bool started = false;
};

}  // namespace trelun
