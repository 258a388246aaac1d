#pragma once
// A set of row pointers (records of data ids) already visited by a graph
// walk or an index check. The first 8 pointers live in an inline list and
// are compared one by one, so small sets never allocate; the ninth turns the
// set into a hash set of 255 buckets whose arrays and nodes come from the
// set's pool, growing (x16, x4, x2) while it holds more pointers than
// buckets. There is no removal. One statement or session owns a set: no
// lock is taken.
#include <cstdint>

#include "core/maps/inline_head_chains.h"
#include "core/maps/map_pool.h"

namespace trelun {

class CMapDataID {
 public:
  static constexpr uint32_t kInlineCapacity = 8;
  // Heads of the first bucket array; the last one is never used.
  static constexpr uint32_t kFirstHeads = 256;
  // Tables of more buckets than this stop growing.
  static constexpr uint32_t kLargestGrowingBuckets = 100000000;
  static constexpr uint64_t kMostHeads = 0x8000000;

  // Takes its memory from a pool it creates when the ninth pointer arrives.
  CMapDataID() = default;
  // Takes its memory from the owner's pool.
  explicit CMapDataID(CTrelunBufferPool* pool) { pool_.Borrow(pool); }
  ~CMapDataID();
  CMapDataID(const CMapDataID&) = delete;
  CMapDataID& operator=(const CMapDataID&) = delete;

  // kOk with *present 1 when p was held already, kOk with *present 0 after
  // adding it; kOutOfMemory when memory for a bucket array or node is
  // missing (p is then not added); kNullArgument for a null pointer or out
  // argument.
  [[nodiscard]] int32_t Add(const void* p, int32_t* present);
  // 1 when p is held, else 0.
  int32_t Contains(const void* p) const;

  uint32_t Count() const { return count_; }
  // 0 while the set is a list.
  uint32_t BucketCount() const { return bucket_count_; }

  // For tests and debug builds: true when the list holds Count() distinct
  // pointers, or, once hashed, every pointer sits in the bucket it selects,
  // no chain runs in a circle and the chains hold Count() pointers.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  struct Head {
    const void* pointer;
    Head* next;
  };
  static_assert(sizeof(Head) == 16);
  static bool IsEmpty(const Head& head) { return head.pointer == nullptr; }
  using Chains = InlineHeadChains<Head, &CMapDataID::IsEmpty>;

  static uint32_t BucketOf(const void* p, uint32_t buckets);
  bool FindHashed(const void* p) const;
  [[nodiscard]] int32_t SwitchToHashing();
  bool Grow();
  bool PlaceHashed(const void* p);

  const void* inline_[kInlineCapacity] = {};
  uint32_t bucket_count_ = 0;
  uint32_t count_ = 0;
  Head* heads_ = nullptr;
  Head* free_nodes_ = nullptr;
  MapPool pool_;
};

}  // namespace trelun
