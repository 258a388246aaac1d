#pragma once
// The header at the start of every block of an arena pool. Its size is part
// of the arithmetic: an empty block has used == 24, and a block made for one
// request of n bytes has capacity n + 24.
#include <cstddef>
#include <cstdint>

namespace trelun {

struct PoolBlock {
  uint32_t capacity;  // bytes of the block, header included
  uint32_t used;      // offset of the first free byte from the block start
  uint64_t token;     // what the parent source returned with the block, else 0
  PoolBlock* next;    // next block of the same list

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
};

static_assert(offsetof(PoolBlock, capacity) == 0);
static_assert(offsetof(PoolBlock, used) == 4);
static_assert(offsetof(PoolBlock, token) == 8);
static_assert(offsetof(PoolBlock, next) == 16);
static_assert(sizeof(PoolBlock) == 24);

constexpr uint32_t kPoolBlockHeaderSize = sizeof(PoolBlock);

}  // namespace trelun
