#pragma once
// Headers of the block pool: one in front of every block handed out, one at
// the start of every slab of heap memory that blocks are cut from.
#include <cstddef>
#include <cstdint>

namespace trelun {

struct BsonBlockHead {
  uint32_t size;        // class size, or the requested size of a single block
  uint32_t inUse;       // 1 while handed out, 0 on a free list
  BsonBlockHead* next;  // link of the class free list
};

static_assert(offsetof(BsonBlockHead, size) == 0);
static_assert(offsetof(BsonBlockHead, inUse) == 4);
static_assert(offsetof(BsonBlockHead, next) == 8);
static_assert(sizeof(BsonBlockHead) == 16);

struct BsonSlab {
  uint32_t size;   // bytes of the slab
  uint32_t used;   // offset of the first unused byte, 16 when fresh
  BsonSlab* next;  // next slab of the same list
};

static_assert(offsetof(BsonSlab, size) == 0);
static_assert(offsetof(BsonSlab, used) == 4);
static_assert(offsetof(BsonSlab, next) == 8);
static_assert(sizeof(BsonSlab) == 16);

}  // namespace trelun
