#pragma once
// Key text storage of a string index in a memory B-tree file. The texts
// live in key blocks (262144 bytes, each on a 262144-byte boundary of the
// file); the index's recycle-map block (8192 bytes) holds, after the
// common block header, the recycle map: the pending-deletion list, the
// key-block chain, the current key block, and one list of free buffers per
// size class. Every offset in it is a file offset. All of it is file bytes
// and is checked before use.
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"

namespace trelun {

inline constexpr int32_t kRecycleMapWords = 901;
inline constexpr int32_t kRecycleMapOffset = kCommonBlockHeaderSize;  // in the recycle-map block
// Words of the recycle map.
inline constexpr int32_t kPendingFirstWord = 0;  // first text of deleted keys not yet reclaimed
inline constexpr int32_t kPendingLastWord = 1;   // last text of that list
inline constexpr int32_t kKeyChainWord = 2;      // newest key block (its map entry, or its number)
inline constexpr int32_t kCurrentKeyBlockWord = 3;
// Size classes: a length n is in class n / 8; 4 to 899 hold buffers of
// exactly 8 x class bytes, 900 every buffer of 7200 bytes or more.
inline constexpr int32_t kFirstSizeClass = 4;
inline constexpr int32_t kLargeSizeClass = 900;
inline constexpr int32_t kLargeBufferBytes = 7200;
// A taken buffer is split when at least this much would be left.
inline constexpr int32_t kSplitRestBytes = 64;
// The longest key text a key block takes.
inline constexpr int32_t kLongestKeyText = 61440;
// The smallest piece of a key block that can lie on a free list.
inline constexpr int32_t kSmallestKeyBuffer = kFirstSizeClass * 8;

static_assert(kRecycleMapOffset + kRecycleMapWords * 8 <= 8192);

constexpr int32_t SizeClassOf(int64_t length) {
  return length >= kLargeBufferBytes ? kLargeSizeClass : static_cast<int32_t>(length / 8);
}
static_assert(SizeClassOf(7192) == 899 && SizeClassOf(7200) == 900 && SizeClassOf(120) == 15);

#pragma pack(push, 1)
// (A key block's head is the meta-key block head of the B-tree nodes'
// layout: text area from 56, owner at 40, next free byte at 48, and the
// count of texts appended at 52.)
// The first 16 bytes of a free buffer inside a key block.
struct FreeKeyBuffer {
  uint8_t state;           // kFreeKeyBufferState; anything else on a list is damage
  uint8_t reserved1[3];
  int32_t size;            // bytes of the whole buffer
  int64_t next;            // next buffer of the same list; 0 ends it
};
#pragma pack(pop)

inline constexpr uint8_t kFreeKeyBufferState = 1;

static_assert(offsetof(FreeKeyBuffer, state) == 0);
static_assert(offsetof(FreeKeyBuffer, size) == 4);
static_assert(offsetof(FreeKeyBuffer, next) == 8);
static_assert(sizeof(FreeKeyBuffer) == 16);

}  // namespace trelun
