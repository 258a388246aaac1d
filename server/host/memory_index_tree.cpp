#include "server/host/memory_index_tree.h"

#include "core/common/result_codes.h"

namespace trelun {

MemoryIndexTree::MemoryIndexTree(CMemoryBTreeFile& file, IIndexKeyServices& services, IndexInfo& index,
                                 const IndexFileContext& context, IScanSession* session, const KeyRowReader* rows,
                                 const uint16_t* prefix_chars)
    : file_(file),
      services_(services),
      context_(context),
      lock_(services, context_, &index),
      session_(session),
      rows_(rows),
      check_(index, prefix_chars) {
  state_.index = &index;
  state_.index_id = static_cast<uint32_t>(index.m_nIndexID);
  state_.key_kind = index.m_nIndexType;
}

int32_t MemoryIndexTree::Hold() {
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
    if (code == kOk) check_.Bind(&call_->keys(), rows_, stamps_.snapshot_stamp);
  }
  if (code != kOk) LetGo();
  return code;
}

void MemoryIndexTree::LetGo() {
  check_.Bind(nullptr, nullptr, 0);
  call_.reset();
  lock_.Release();
}

}  // namespace trelun
