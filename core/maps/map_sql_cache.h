#pragma once
// The prepared statements of one MySQL-protocol session: the statement id
// maps to the block that holds what the session kept of the statement.
// Blocks of at most 16 KiB are carved first-in first-out from a 64 KiB
// circular store that the cache owns; larger blocks, and blocks that do not
// fit at the moment, come from the heap. Freed store space is reclaimed
// from the oldest end. One session thread uses it; no lock.
#include <cstdint>

#include "core/maps/sql_cache_store.h"

namespace trelun {

class CMapSQLCache {
 public:
  static constexpr int32_t kBuckets = 256;
  static constexpr int32_t kStoreSize = 65536;
  // Larger requests always go to the heap.
  static constexpr uint32_t kLargestStoreBlock = 0x4000;

  struct Node {
    int32_t id;      // 0 when free
    void* item;      // null when free
    uint64_t stamp;  // FILETIME when the entry was made
    Node* next;
  };

  CMapSQLCache();
  ~CMapSQLCache();
  CMapSQLCache(const CMapSQLCache&) = delete;
  CMapSQLCache& operator=(const CMapSQLCache&) = delete;

  // kOk (also when the id was held: its item replaced); kOutOfMemory when
  // memory is short; kBadArgument for a null item.
  [[nodiscard]] int32_t Insert(int32_t id, void* item);
  void* Find(int32_t id) const;
  // Forgets the id; the item is not freed.
  void Remove(int32_t id);
  void RemoveAll();
  // Calls visit(id, item, context) for every held id, in no set order; the
  // visit must not change the table.
  void ForEach(void (*visit)(int32_t id, void* item, void* context), void* context) const;

  // Memory for n bytes; null only when the heap fails.
  void* Alloc(uint32_t n);
  // Gives back what Alloc returned.
  void Free(void* p);

  int32_t Count() const { return count_; }
  // Store positions, for tests: next carve, newest block, oldest block.
  int32_t WriteOffset() const { return write_; }
  int32_t LastOffset() const { return last_; }
  int32_t TailOffset() const { return tail_; }
  bool InStore(const void* p) const;

  // For tests and debug builds: true when every held id sits in the bucket
  // it selects, no chain runs in a circle and the held ids number Count().
  [[nodiscard]] bool CheckInvariants() const;

 private:
  uint8_t* StoreAlloc(uint32_t n);
  uint8_t* CarveAt(int32_t offset, uint32_t n);
  bool Reclaim(uint32_t n);
  bool HasRoom(uint32_t n) const;
  void LinkBehindNewest(int32_t offset);
  void MarkEmpty();

  int32_t count_ = 0;
  Node* heads_;
  uint8_t* store_;
  int32_t write_ = kSqlStoreFirstOffset;
  int32_t last_ = 0;
  int32_t tail_ = kSqlStoreFirstOffset;
};

}  // namespace trelun
