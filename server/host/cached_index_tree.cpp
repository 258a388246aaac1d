#include "server/host/cached_index_tree.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/text/utf8_cut.h"
#include "core/values/conversions/utf8_value.h"
#include "server/storage/btree/table_btree_node.h"

namespace trelun {
namespace {

bool IsText(const ValueCell& cell) { return cell.type == ValueType::Varchar || cell.type == ValueType::Char; }

// Whether the row's value is the one the key holds: a text key cut to its
// prefix holds only the row's first characters.
bool SameKeyValue(const ValueCell& key, ValueCell row, uint16_t prefix_chars) {
  if (key.type == ValueType::Null || row.type == ValueType::Null) return key.type == row.type;
  if (prefix_chars != 0 && IsText(key) && IsText(row) && key.Text() != nullptr && row.Text() != nullptr &&
      GetUtf8CharCount(key) >= prefix_chars) {
    row.length = static_cast<uint32_t>(CharactersPrefixBytes(std::string_view(row.Text(), row.length), prefix_chars));
  }
  return CompareCellOrder(key, row) == 0;
}

}  // namespace

int32_t VisibleKeyCheck::CheckRecordValid(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key,
                                          bool* visible) {
  *visible = true;
  if (keys_ == nullptr || rows_ == nullptr || leaf == nullptr) return kOk;
  if (leaf->OldKeyCount == 0 || leaf->OldKeyStamp < snapshot_stamp_) return kOk;
  for (int k = 0; k < KeyColumnCount(index_); ++k) {
    ValueCell key_value;
    const int32_t read = keys_->GetValueFromKeyPtr(leaf, key, kLeafLevel, k, key_value);
    if (read == kNoRowFound) {  // the key class found the row's version holds another key
      *visible = false;
      return kOk;
    }
    if (read != kOk) return kOk;  // nothing to decide by: the driver's checks stand
    ValueCell row_value;
    const int32_t code = rows_->ReadRowColumn(data_id, index_.m_nKeyFields[k], row_value);
    if (code == kNoRowFound) {
      *visible = false;
      return kOk;
    }
    if (code != kOk) return kOk;
    if (!SameKeyValue(key_value, row_value, prefix_chars_ != nullptr ? prefix_chars_[k + 1] : 0)) {
      *visible = false;
      return kOk;
    }
  }
  return kOk;
}

CachedIndexTree::CachedIndexTree(CCacheIndexFile& file, IIndexKeyServices& services, IndexInfo& index,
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
    const KeyRowReader* reader = rows_ != nullptr ? rows_ : services_.RowReader(context_, state_.index);
    // A nested loop holds its inner index once per outer row: the tree and
    // its key columns of the last hold serve again while the root and the
    // row reader are the same.
    if (!call_ || call_root_ != root || call_reader_ != reader) {
      call_.emplace(file_, context_, state_, root, reader);
      call_root_ = root;
      call_reader_ = reader;
      code = call_->PrepareColumns(state_);
      if (code != kOk) call_.reset();
    }
    if (code == kOk) check_.Bind(&call_->keys(), rows_, stamps_.snapshot_stamp);
  }
  if (code != kOk) LetGo();
  return code;
}

void CachedIndexTree::LetGo() {
  check_.Bind(nullptr, nullptr, 0);
  lock_.Release();
}

}  // namespace trelun
