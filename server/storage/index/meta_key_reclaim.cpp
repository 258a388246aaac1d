#include "server/storage/index/meta_key_reclaim.h"

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/index_block_head.h"
#include "server/storage/btree/index_key_space.h"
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
constexpr uint8_t kCommonStringKind = 19;
// The pair of the index's seven that guards its recycle maps.
constexpr int kKeyStorageLockPair = 0;

bool IsReclaimedKind(uint8_t kind) {
  return kind == 16 || kind == 18 || kind == kCommonStringKind || kind == kLeafKeyKind || kind == kSuffixKeyKind;
}

// One step over the multi-key or common-string records' deleted link.
int32_t ReclaimMultiKeyStep(CachedMetaKeyBlocks& blocks, IndexInfo* index, MultiKeyForm form, int64_t bound,
                            const StringKeyRemoval& removal) {
  IndexKeySpace space(blocks, index->m_nIndexID, index->m_sIndexName);
  int64_t tagged = 0;
  if (const int32_t rc = space.PopReclaimable(form, bound, &tagged); rc != kOk) return rc;
  if (tagged == 0) return kMetaKeyNothingToReclaim;
  int32_t record = 0;
  int32_t head = 0;
  uint8_t* data = space.FindRecord(form, tagged, &record, &head);
  if (data == nullptr) return kBlockDataLocationIncorrect;
  const IndexBlockHead* block = IndexHeadOf(data);
  int32_t list = 0;
  if (const int32_t rc = ReclaimMultiKey(form, data, block->DataStart, block->UsedEnd, record,
                                         MetaKeyBlockOf(tagged), removal.types, removal.count, *removal.tree, &list);
      rc != kOk) {
    return rc;
  }
  blocks.BlockChanged(data);
  // A record kept by the reclaim (logged there) stays where it is.
  return list == 0 ? kOk : space.ReturnArea(tagged - 1);
}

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
  if (!IsReclaimedKind(key_kind) || trees_ == nullptr) return kMetaKeyNothingToReclaim;
  IIndexLockStamps* stamps = file.lock_services().stamps;
  if (stamps == nullptr) return kMetaKeyNothingToReclaim;
  StringKeyRemoval removal;
  if (trees_->RemovalFor(file, context, index, locks, &removal) != kOk || removal.tree == nullptr ||
      removal.types == nullptr || removal.count < 1) {
    return kMetaKeyNothingToReclaim;
  }
  LockPairScope pair(index->m_locks[kKeyStorageLockPair]);
  CachedMetaKeyBlocks blocks(file, context, static_cast<uint32_t>(index->m_nIndexID));
  if (key_kind == kLeafKeyKind || key_kind == kSuffixKeyKind) {
    CDiskMetaKey storage(blocks, key_kind == kSuffixKeyKind ? MetaKeyForm::kSuffix : MetaKeyForm::kLeaf,
                         index->m_nIndexID, removal.types, removal.count, context.stamp);
    return storage.ReclaimStep(stamps->VisibilityBound(), *removal.tree);
  }
  return ReclaimMultiKeyStep(blocks, index, key_kind == kCommonStringKind ? MultiKeyForm::kCommonString
                                                                          : MultiKeyForm::kMultiKey,
                             stamps->VisibilityBound(), removal);
}

}  // namespace trelun
