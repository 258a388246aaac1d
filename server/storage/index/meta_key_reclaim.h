#pragma once
// The reclaim of deleted string keys whose records live in the index's key
// blocks (key kinds 16, 18, 19, 20 and 25): one step takes the oldest deleted record that
// no snapshot can read any more off the index's deleted-key chain, removes
// its tree entries through the string key class and gives its piece back.
// The tree removal comes from the key class; without one nothing is
// reclaimed, since a piece must never be reused while a tree entry still
// names it.
#include <cstdint>

#include "server/storage/btree/meta_key_records.h"
#include "server/storage/index/cache_index_services.h"

namespace trelun {

class IIndexKeyServices;

// What the string key class of an index gives one reclaim step.
struct StringKeyRemoval {
  IMetaKeyTreeRemoval* tree = nullptr;
  const uint8_t* types = nullptr;  // the key columns' type codes, the row's DataID last
  int32_t count = 0;
};

class IStringKeyTrees {
 public:
  virtual ~IStringKeyTrees() = default;
  // The tree removal of `index` under the step's block locks: 0, or why
  // there is none now (the step then does nothing).
  virtual int32_t RemovalFor(CCacheIndexFile& file, const IndexFileContext& context, IndexInfo* index,
                             KeyLockSet& locks, StringKeyRemoval* removal) = 0;
};

class MetaKeyReclaim final : public IKeyStorageReclaim {
 public:
  MetaKeyReclaim(IIndexKeyServices& locks, IStringKeyTrees* trees) : locks_(locks), trees_(trees) {}

  bool TryLockIndexShared(const IndexFileContext& context, IndexInfo* index) override;
  void UnlockIndexShared(const IndexFileContext& context, IndexInfo* index) override;
  // 0 done, -1 nothing can be done now (nothing old enough, no tree
  // removal, no visibility bound, or a kind without key records), or the
  // storage's failure.
  int32_t ReclaimStep(CCacheIndexFile& file, const IndexFileContext& context, IndexInfo* index, uint8_t key_kind,
                      KeyLockSet& locks) override;

 private:
  IIndexKeyServices& locks_;
  IStringKeyTrees* trees_;
};

}  // namespace trelun
