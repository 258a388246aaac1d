#include "server/storage/index/meta_key_reclaim.h"

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_meta_key_blocks.h"
#include "server/storage/index/index_key_services.h"
#include "server/system/sessions/index_lock.h"

namespace trelun {
namespace {

constexpr uint8_t kLeafKeyKind = 20;
constexpr uint8_t kSuffixKeyKind = 25;
// The pair of the index's seven that guards its recycle maps.
constexpr int kKeyStorageLockPair = 0;

}  // namespace

bool MetaKeyReclaim::TryLockIndexShared(const IndexFileContext& context, IndexInfo* index) {
  return locks_.LockIndex(context, index, kIndexShared, 0) == kOk;
}

void MetaKeyReclaim::UnlockIndexShared(const IndexFileContext& context, IndexInfo* index) {
  locks_.UnlockIndex(context, index, kIndexShared);
}

int32_t MetaKeyReclaim::ReclaimStep(CCacheIndexFile& file, const IndexFileContext& context, IndexInfo* index,
                                    uint8_t key_kind, KeyLockSet& locks) {
  if (index == nullptr) return kNullArgument;
  if ((key_kind != kLeafKeyKind && key_kind != kSuffixKeyKind) || trees_ == nullptr) return kMetaKeyNothingToReclaim;
  IIndexLockStamps* stamps = file.lock_services().stamps;
  if (stamps == nullptr) return kMetaKeyNothingToReclaim;
  StringKeyRemoval removal;
  if (trees_->RemovalFor(file, context, index, locks, &removal) != kOk || removal.tree == nullptr ||
      removal.types == nullptr || removal.count < 1) {
    return kMetaKeyNothingToReclaim;
  }
  LockPairScope pair(index->m_locks[kKeyStorageLockPair]);
  CachedMetaKeyBlocks blocks(file, context, static_cast<uint32_t>(index->m_nIndexID));
  CDiskMetaKey storage(blocks, key_kind == kSuffixKeyKind ? MetaKeyForm::kSuffix : MetaKeyForm::kLeaf,
                       index->m_nIndexID, removal.types, removal.count, context.stamp);
  return storage.ReclaimStep(stamps->VisibilityBound(), *removal.tree);
}

}  // namespace trelun
