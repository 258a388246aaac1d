#include "server/host/index_tree_reader.h"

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

VisibleKeyCheck::Held VisibleKeyCheck::KeyHeld(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key,
                                               bool newest) const {
  // A key over a JSON path holds a value taken out of the column, never
  // the column's own: nothing to compare, the driver's checks stand.
  if (index_.m_pKeyPath != nullptr) return Held::kCannotTell;
  for (int k = 0; k < KeyColumnCount(index_); ++k) {
    if (index_.m_nKeyFields[k] == kKeyOnJsonColumn) return Held::kCannotTell;
    ValueCell key_value;
    const int32_t read = keys_->GetValueFromKeyPtr(leaf, key, kLeafLevel, k, key_value);
    // The key class found the snapshot's version holds another key.
    if (read == kNoRowFound) return newest ? Held::kCannotTell : Held::kNo;
    if (read != kOk) return Held::kCannotTell;
    ValueCell row_value;
    const int32_t code = newest ? rows_->ReadNewestRowColumn(data_id, index_.m_nKeyFields[k], row_value)
                                : rows_->ReadRowColumn(data_id, index_.m_nKeyFields[k], row_value);
    if (code == kNoRowFound) return Held::kNo;
    if (code != kOk) return Held::kCannotTell;
    if (!SameKeyValue(key_value, row_value, prefix_chars_ != nullptr ? prefix_chars_[k + 1] : 0)) return Held::kNo;
  }
  return Held::kYes;
}

int32_t VisibleKeyCheck::CheckRecordValid(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key,
                                          bool* visible) {
  *visible = true;
  if (keys_ == nullptr || rows_ == nullptr || leaf == nullptr) return kOk;
  // A key changed after the snapshot leaves the old key among the old keys
  // of its leaf and puts the new one wherever it sorts, often another leaf
  // that holds no old key: any leaf changed since the snapshot's low stamp
  // may hold a key the row's visible version does not have. Only a leaf
  // changed before it is passed unread.
  if (leaf->ChangeStamp < snapshot_stamp_) return kOk;
  *visible = KeyHeld(data_id, leaf, key, false) != Held::kNo;
  return kOk;
}

int32_t VisibleKeyCheck::VouchMovedRow(int64_t asked, int64_t found, const TableBTreeNode* leaf, const uint8_t* key,
                                       bool* vouched) {
  *vouched = false;
  if (keys_ == nullptr || rows_ == nullptr || leaf == nullptr) return kOk;
  // A move names the row anew in every index, with the key of the version
  // it wrote; later versions' keys name it there too. While the newest
  // version holds the key the snapshot's does, that entry is the row's.
  if (KeyHeld(asked, leaf, key, false) != Held::kYes) return kOk;
  *vouched = KeyHeld(found, leaf, key, true) == Held::kNo;
  return kOk;
}

}  // namespace trelun
