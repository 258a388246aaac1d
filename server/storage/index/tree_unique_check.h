#pragma once
// The uniqueness check of one tree insert, run by the tree through the key
// class's hook with the insert's own locks: what every index file that
// keeps B-trees (cached and memory) gives its inserts.
#include <cstdint>

#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/index_key_services.h"

namespace trelun {

class TreeUniqueCheck final : public IUniqueKeyCheck {
 public:
  TreeUniqueCheck(CMemoryTableBTree& tree, const TreeContext& context, KeyLockSet& locks, KeyUniqueCheck& check)
      : tree_(tree), context_(context), locks_(locks), check_(check) {}
  int32_t CheckUniqueKey(const KeyConditionList& key, int64_t* waited, TreePath* leaf_path) override {
    const int32_t code = tree_.CheckUniqueIndexKey(context_, key, locks_, check_, leaf_path);
    *waited = check_.wait_stamp;
    return code;
  }

 private:
  CMemoryTableBTree& tree_;
  const TreeContext& context_;
  KeyLockSet& locks_;
  KeyUniqueCheck& check_;
};

}  // namespace trelun
