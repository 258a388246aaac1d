#include "server/host/cached_index_tree.h"

#include "core/common/result_codes.h"

namespace trelun {

CachedIndexTree::CachedIndexTree(CCacheIndexFile& file, IIndexKeyServices& services, IndexInfo& index,
                                 const IndexFileContext& context, IScanSession* session, const KeyRowReader* rows)
    : file_(file), services_(services), context_(context), lock_(services, context_, &index), session_(session),
      rows_(rows) {
  state_.index = &index;
  state_.index_id = static_cast<uint32_t>(index.m_nIndexID);
  state_.key_kind = index.m_nIndexType;
}

int32_t CachedIndexTree::Hold() {
  LetGo();
  if (!IsTreeKeyKind(state_.key_kind)) return kBtreeIndexTypeInvalid;
  stamps_ = services_.TreeStamps(context_);
  int32_t code = lock_.Take(kIndexShared);
  if (code != kOk) return code;
  uint32_t root = 0;
  code = file_.GetRootBlock(&root, state_.index_id);
  if (code == kOk) {
    // An index without keys has root 0: its scan finds nothing.
    call_.emplace(file_, context_, state_, root, rows_ != nullptr ? rows_ : services_.RowReader(context_, state_.index));
    code = call_->PrepareColumns(state_);
  }
  if (code != kOk) LetGo();
  return code;
}

void CachedIndexTree::LetGo() {
  call_.reset();
  lock_.Release();
}

}  // namespace trelun
