#include "server/sql/exec/engine/index_tree_reader.h"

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

// Whether the index's keys are its columns' own values (no JSON path, no
// value taken out of a JSON column).
bool KeysAreColumns(const IndexInfo& index) {
  if (index.m_pKeyPath != nullptr) return false;
  for (int k = 0; k < KeyColumnCount(index); ++k) {
    if (index.m_nKeyFields[k] == kKeyOnJsonColumn) return false;
  }
  return true;
}

}  // namespace

int32_t VisibleKeyCheck::CheckRecordValid(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key,
                                          bool* visible) {
  knew_ = false;
  const int32_t code = Check(data_id, leaf, key, visible);
  if (code == kOk && knew_ && *visible && data_id != known_[0]) {
    known_[1] = known_[0];
    known_[0] = data_id;
  }
  return code;
}

// Each way out that leaves the answer to the driver's checks leaves knew_
// false.
int32_t VisibleKeyCheck::Check(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key, bool* visible) {
  *visible = true;
  if (keys_ == nullptr || rows_ == nullptr || leaf == nullptr) return kOk;
  // A key changed after the snapshot leaves the old key among the old keys
  // of its leaf and puts the new one wherever it sorts, often another leaf
  // that holds no old key: any leaf changed since the snapshot's low stamp
  // may hold a key the row's visible version does not have. Only a leaf
  // changed before it is passed unread.
  if (leaf->ChangeStamp < snapshot_stamp_) {
    knew_ = KeysAreColumns(index_);
    return kOk;
  }
  // A key over a JSON path holds a value taken out of the column, never
  // the column's own: nothing to compare, the driver's checks stand.
  if (index_.m_pKeyPath != nullptr) return kOk;
  for (int k = 0; k < KeyColumnCount(index_); ++k) {
    if (index_.m_nKeyFields[k] == kKeyOnJsonColumn) return kOk;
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
  knew_ = true;
  return kOk;
}

}  // namespace trelun
