#include "server/storage/index/cached_index_scan.h"

#include "core/common/result_codes.h"

namespace trelun {

CachedIndexScan::CachedIndexScan(CCacheIndexFile& file, IIndexKeyServices& services, const IndexFileContext& context,
                                 IndexInfo* index, uint8_t key_kind)
    : file_(file), services_(services), context_(context), lock_(services, context, index) {
  state_.index = index;
  state_.index_id = index != nullptr ? static_cast<uint32_t>(index->m_nIndexID) : 0;
  state_.key_kind = key_kind;
}

CachedIndexScan::~CachedIndexScan() { End(); }

int32_t CachedIndexScan::Begin() {
  if (state_.index == nullptr) return kNullArgument;
  if (!IsTreeKeyKind(state_.key_kind)) return kBtreeIndexTypeInvalid;
  End();
  stamps_ = services_.TreeStamps(context_);
  int32_t code = lock_.Take(kIndexShared);
  if (code != kOk) return code;
  code = OpenTree();
  if (code != kOk) return code;
  return call_->tree().BeginRangeScan(stamps_, *locks_, range_);
}

int32_t CachedIndexScan::NextKey(const uint8_t** key) {
  *key = nullptr;
  if (!call_ || !range_.leaf.Holds()) return kOk;
  return call_->tree().NextScanKey(stamps_, range_, key);
}

int32_t CachedIndexScan::NextLeaf() {
  if (!call_ || !range_.leaf.Holds()) return kBtreeNodeNumberInvalid;
  CMemoryTableBTree& tree = call_->tree();
  if (!tree.ScanGoesOn(range_)) return kBtreeNodeNumberInvalid;
  if (services_.ExclusiveWaiting(context_, state_.index)) return GiveWay();
  return tree.NextScanLeaf(stamps_, *locks_, range_);
}

int32_t CachedIndexScan::GiveWay() {
  int32_t code = call_->tree().PauseScan(range_);
  if (code != kOk) return code;
  locks_.reset();
  call_.reset();
  // Taken again behind the waiting writer: the lock lets it in first.
  code = lock_.Take(kIndexShared);
  if (code != kOk) return code;
  ++gave_way_;
  code = OpenTree();
  // An index emptied meanwhile has nothing after the scan's last key.
  if (code == kBtreeRootNodeInvalid) return kBtreeNodeNumberInvalid;
  if (code != kOk) return code;
  return call_->tree().ResumeScan(stamps_, *locks_, range_);
}

int32_t CachedIndexScan::OpenTree() {
  uint32_t root = 0;
  int32_t code = file_.GetRootBlock(&root, state_.index_id);
  if (code != kOk) return code;
  if (root == 0) return kBtreeRootNodeInvalid;
  call_.emplace(file_, context_, state_, root, services_.RowReader(context_, state_.index));
  code = call_->PrepareColumns(state_);
  if (code != kOk) return code;
  locks_.emplace(call_->block_locks(), state_.index_id, kIndexShared);
  locks_->leaf_mode = kIndexShared;
  return kOk;
}

void CachedIndexScan::End() {
  range_.leaf.Release();
  locks_.reset();
  call_.reset();
  lock_.Release();
}

}  // namespace trelun
