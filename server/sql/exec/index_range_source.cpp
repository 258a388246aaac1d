#include "server/sql/exec/index_range_source.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t IndexRangeSource::Open() {
  EndRange();
  end_ = true;
  given_.reset();
  next_range_ = 0;
  if (int32_t code = builder_.Build(first_record_, ranges_); code != kOk) return code;
  remember_ = builder_.MayRepeatRows();
  if (remember_) given_.emplace();
  end_ = false;
  return kOk;
}

void IndexRangeSource::EndRange() {
  scan_.reset();  // lets go of the leaf
  locks_.reset();
  tree_.reset();
  if (held_) index_.LetGo();
  held_ = false;
  in_range_ = false;
  single_row_ = false;
  range_seen_ = false;
}

int32_t IndexRangeSource::TakeTree() {
  if (int32_t code = index_.Hold(); code != kOk) return code;
  held_ = true;
  tree_.emplace(index_.Tree());
  locks_.emplace(index_.BlockLocks(), index_.IndexId(), kIndexShared);
  locks_->leaf_mode = kIndexShared;
  return kOk;
}

int32_t IndexRangeSource::BeginRange() {
  const KeyScanRange& range = ranges_[next_range_++];
  single_row_ = range.single_row;
  range_seen_ = false;
  RangeScan& scan = scan_.emplace();
  scan.list = &range.list;
  scan.direction = range.backward ? kScanBackward : kScanForward;
  scan.rows = index_.RowCheck();
  scan.session = index_.Session();
  int32_t code = TakeTree();
  if (code == kOk) code = tree_->BeginRangeScan(index_.Context(), *locks_, scan);
  if (code == kBtreeRootNodeInvalid) {  // an empty index: the range holds nothing
    EndRange();
    return kOk;
  }
  if (code != kOk) {
    EndRange();
    return code;
  }
  in_range_ = true;
  return kOk;
}

int32_t IndexRangeSource::NextLeaf(bool& more) {
  more = false;
  if (!tree_->ScanGoesOn(*scan_)) return kOk;
  int32_t code = kOk;
  if (index_.WriterWaiting()) {
    if (code = tree_->PauseScan(*scan_); code != kOk) return code;
    // Nothing of the index is held while the writer goes first.
    locks_.reset();
    tree_.reset();
    index_.LetGo();
    held_ = false;
    if (code = TakeTree(); code != kOk) return code;
    code = tree_->ResumeScan(index_.Context(), *locks_, *scan_);
  } else {
    code = tree_->NextScanLeaf(index_.Context(), *locks_, *scan_);
  }
  // Past the end of the level, or an index emptied while the scan gave way.
  if (code == kBtreeNodeNumberInvalid || code == kBtreeRootNodeInvalid) return kOk;
  if (code != kOk) return code;
  more = true;
  return kOk;
}

int32_t IndexRangeSource::Next(SourceRow& row) {
  row = SourceRow{};
  while (!end_) {
    if (!in_range_) {
      if (next_range_ >= ranges_.size()) {
        end_ = true;
        return kOk;
      }
      if (int32_t code = BeginRange(); code != kOk) return code;
      continue;
    }
    if (range_seen_) {
      EndRange();
      continue;
    }
    const uint8_t* key = nullptr;
    if (int32_t code = tree_->NextScanKey(index_.Context(), *scan_, &key); code != kOk) return code;
    if (key == nullptr) {
      bool more = false;
      if (int32_t code = NextLeaf(more); code != kOk) return code;
      if (!more) EndRange();
      continue;
    }
    const auto id = static_cast<DataID>(tree_->keys()->GetKeyDataID(scan_->leaf.node(), key));
    if (remember_) {
      // Data ids are never 0, so each stands for itself as a set entry.
      int32_t present = 0;
      if (int32_t code = given_->Add(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)), &present);
          code != kOk) {
        return code;
      }
      if (present != 0) continue;  // given by an earlier range
    }
    row.id = id;
    row.form = SourceRowForm::kIndexEntry;
    given_id_ = id;
    return kOk;
  }
  return kOk;
}

}  // namespace trelun
