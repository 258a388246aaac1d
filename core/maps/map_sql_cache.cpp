/*
 * Maps statement ids to item pointers in chained buckets and, separately, hands out memory from a
 * circular store. Blocks are carved at write_ and linked through their headers from the oldest at
 * tail_ to the newest at last_; Free marks them, and tail_ moves on over freed ones. Alloc turns
 * to malloc when the store does not serve a request. Remove and RemoveAll drop ids without freeing
 * the items, so the owner must call Free for each block.
 */
#include "core/maps/map_sql_cache.h"

#include <cstdlib>
#include <new>

#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/maps/sql_cache_store.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr int64_t kHeader = sizeof(SqlStoreBlockHeader);
// Room a carve needs at the end of the store, and between the write point
// and the tail (header plus a margin).
constexpr int64_t kEndMargin = kHeader + 1;
// The 5 bytes beyond the header mean that a block carved below tail_ leaves write_ at least 5
// short of it, so write_ equal to tail_ can only mean an empty store.
constexpr int64_t kGapMargin = kHeader + 5;

// A header offset that a corrupt link could not make us read outside the store.
bool IsHeaderOffset(int32_t offset) {
  return offset >= kSqlStoreFirstOffset && offset <= CMapSQLCache::kStoreSize - kHeader;
}

}  // namespace

// A failed calloc shows up later: without heads_ Insert returns kOutOfMemory, and without store_
// Alloc uses the heap. Zeroed nodes count as free.
CMapSQLCache::CMapSQLCache()
    : heads_(static_cast<Node*>(std::calloc(kBuckets, sizeof(Node)))),
      store_(static_cast<uint8_t*>(std::calloc(1, kStoreSize))) {}

CMapSQLCache::~CMapSQLCache() {
  RemoveAll();
  std::free(heads_);
  std::free(store_);
}

int32_t CMapSQLCache::Insert(int32_t id, void* item) {
  if (item == nullptr) return map_result::kBadArgument;
  if (heads_ == nullptr) return map_result::kOutOfMemory;
  Node& head = heads_[HashKeyToBucket(id, static_cast<uint32_t>(kBuckets))];
  Node* free_node = nullptr;
  for (Node* n = &head; n != nullptr; n = n->next) {
    // Id 0 can be held, since the null item and not the id marks a free node. A replaced item
    // keeps the stamp of the first insert.
    if (n->item != nullptr && n->id == id) {
      n->item = item;
      return map_result::kOk;
    }
    if (n->item == nullptr && free_node == nullptr) free_node = n;
  }
  if (free_node == nullptr) {
    free_node = new (std::nothrow) Node{0, nullptr, 0, head.next};
    if (free_node == nullptr) return map_result::kOutOfMemory;
    head.next = free_node;
  }
  free_node->id = id;
  free_node->item = item;
  free_node->stamp = platform::FileTimeNow();
  ++count_;
  return map_result::kOk;
}

void* CMapSQLCache::Find(int32_t id) const {
  if (heads_ == nullptr) return nullptr;
  for (Node* n = &heads_[HashKeyToBucket(id, static_cast<uint32_t>(kBuckets))]; n != nullptr; n = n->next) {
    if (n->item != nullptr && n->id == id) return n->item;
  }
  return nullptr;
}

void CMapSQLCache::Remove(int32_t id) {
  if (heads_ == nullptr) return;
  for (Node* n = &heads_[HashKeyToBucket(id, static_cast<uint32_t>(kBuckets))]; n != nullptr; n = n->next) {
    if (n->item != nullptr && n->id == id) {
      n->id = 0;
      n->item = nullptr;
      --count_;
      return;
    }
  }
}

void CMapSQLCache::RemoveAll() {
  count_ = 0;
  if (heads_ == nullptr) return;
  for (int32_t b = 0; b < kBuckets; ++b) {
    for (Node* n = heads_[b].next; n != nullptr;) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    heads_[b] = Node{0, nullptr, 0, nullptr};
  }
}

void CMapSQLCache::ForEach(void (*visit)(int32_t id, void* item, void* context), void* context) const {
  if (heads_ == nullptr) return;
  for (int32_t b = 0; b < kBuckets; ++b) {
    for (const Node* n = &heads_[b]; n != nullptr; n = n->next) {
      if (n->item != nullptr) visit(n->id, n->item, context);
    }
  }
}

bool CMapSQLCache::InStore(const void* p) const {
  auto* b = static_cast<const uint8_t*>(p);
  return store_ != nullptr && b >= store_ && b < store_ + kStoreSize;
}

void* CMapSQLCache::Alloc(uint32_t n) {
  if (n <= kLargestStoreBlock && store_ != nullptr) {
    uint8_t* p = StoreAlloc(n);
    if (p == nullptr && Reclaim(n)) p = StoreAlloc(n);
    if (p != nullptr) return p;
  }
  // malloc(0) may return null, which a caller would take for a lack of memory.
  return std::malloc(n == 0 ? 1 : n);
}

void CMapSQLCache::LinkBehindNewest(int32_t offset) {
  if (last_ != 0) {
    SqlStoreBlockHeader newest = ReadStoreHeader(store_, last_);
    newest.next = static_cast<uint32_t>(offset);
    WriteStoreHeader(store_, last_, newest);
  }
  last_ = offset;
}

void CMapSQLCache::MarkEmpty() {
  last_ = 0;
  tail_ = write_;
}

uint8_t* CMapSQLCache::CarveAt(int32_t offset, uint32_t n) {
  WriteStoreHeader(store_, offset, SqlStoreBlockHeader{n, 0, kSqlStoreInUse, kSqlStoreMarker});
  LinkBehindNewest(offset);
  write_ = offset + static_cast<int32_t>(kHeader) + static_cast<int32_t>(n);
  // With tail_ at the start, write_ has to stay near the end: moving it would make the two equal
  // and the store look empty.
  if (kStoreSize - write_ < kEndMargin && tail_ != kSqlStoreFirstOffset) write_ = kSqlStoreFirstOffset;
  return store_ + offset + kHeader;
}

uint8_t* CMapSQLCache::StoreAlloc(uint32_t n) {
  if (write_ < tail_) {
    if (int64_t{tail_} - write_ < n + kGapMargin) return nullptr;
    return CarveAt(write_, n);
  }
  // The byte beyond the header keeps the pointer of even a zero-length block below the store's
  // end, where InStore recognises it and Free does not pass it to the heap.
  if (int64_t{kStoreSize} - write_ >= n + kEndMargin) return CarveAt(write_, n);
  // The start of the store must hold the block before the tail's header.
  if (int64_t{tail_} - kSqlStoreFirstOffset < n + kGapMargin) {
    if (tail_ != write_) return nullptr;
    write_ = tail_ = kSqlStoreFirstOffset;
    last_ = 0;
    return CarveAt(kSqlStoreFirstOffset, n);
  }
  if (kStoreSize - write_ >= kEndMargin) {
    // A zero-length header in state 0 joins the links, so the walk from tail_ passes over the
    // unused end to the start. With write_ at 65000, tail_ at 30000 and n 1000, the last 536 bytes
    // are too few and the block goes to the start.
    WriteStoreHeader(store_, write_, SqlStoreBlockHeader{0, 0, 0, kSqlStoreMarker});
    LinkBehindNewest(write_);
  }
  return CarveAt(kSqlStoreFirstOffset, n);
}

void CMapSQLCache::Free(void* p) {
  if (p == nullptr) return;
  if (!InStore(p)) {
    std::free(p);
    return;
  }
  int32_t offset = static_cast<int32_t>(static_cast<uint8_t*>(p) - store_) - static_cast<int32_t>(kHeader);
  SqlStoreBlockHeader h = ReadStoreHeader(store_, offset);
  if (h.marker != kSqlStoreMarker || h.state != kSqlStoreInUse) return;  // not a live block
  h.state = 0;
  WriteStoreHeader(store_, offset, h);
  // A block freed out of turn is only marked. With A, B and C carved in that order, freeing B
  // leaves tail_ at A; freeing A then moves it to B, where it stops because the next block is the
  // newest.
  if (tail_ == write_ || offset != tail_) return;
  for (;;) {
    SqlStoreBlockHeader t = ReadStoreHeader(store_, tail_);
    if (t.marker != kSqlStoreMarker || t.state == kSqlStoreInUse || tail_ == write_) return;
    auto next = static_cast<int32_t>(t.next);
    if (next == 0) {
      MarkEmpty();
      return;
    }
    if (next == last_ || next == write_ || !IsHeaderOffset(next)) return;
    tail_ = next;
  }
}

bool CMapSQLCache::HasRoom(uint32_t n) const {
  // Repeats the limits that StoreAlloc applies, so the two must change together.
  if (write_ < tail_) return int64_t{tail_} - write_ >= n + kGapMargin;
  return int64_t{kStoreSize} - write_ >= n + kEndMargin || int64_t{tail_} - kSqlStoreFirstOffset >= n + kGapMargin;
}

bool CMapSQLCache::Reclaim(uint32_t n) {
  if (ReadStoreHeader(store_, tail_).marker != kSqlStoreMarker) return false;
  int64_t covered = 0;
  for (;;) {
    SqlStoreBlockHeader t = ReadStoreHeader(store_, tail_);
    if (t.state == kSqlStoreInUse) return false;
    auto next = static_cast<int32_t>(t.next);
    if (next == 0) {
      MarkEmpty();
      return false;
    }
    if (!IsHeaderOffset(next)) return false;
    // A link that does not lead upwards counts as the bytes up to the store's end: from 60000 that
    // is 5536. Each step adds something, so links that form a circle end the loop once the sum
    // passes the store size.
    covered += next > tail_ ? next - tail_ : kStoreSize - tail_;
    tail_ = next;
    if (ReadStoreHeader(store_, tail_).marker != kSqlStoreMarker) return false;
    if (covered > kStoreSize) return HasRoom(n);
  }
}

bool CMapSQLCache::CheckInvariants() const {
  if (heads_ == nullptr) return count_ == 0;
  auto judge = [](const Node& n, uint32_t b) {
    return n.item == nullptr ? NodeCheck::kFree : HeldIn(HashKeyToBucket(n.id, uint32_t{kBuckets}) == b);
  };
  uint32_t held = 0;
  return CheckChains(kBuckets, [this](uint32_t b) { return &heads_[b]; }, PlainNext{}, judge, &held) &&
         held == static_cast<uint32_t>(count_);
}

}  // namespace trelun
