#pragma once
// The key class of indexes whose key columns are all numbers, dates or
// times: fixed-width binary keys (numeric_key_columns.h) stored whole in
// the entries, compared column by column, the row's DataID last.
//   leaf entry:  the key, W bytes
//   inner entry: 32-bit child block number, then the key (W + 4 bytes)
//   high key at 72, the first entry at 72 + W.
// A stored integer smallest value shares its column's NULL pattern: the
// order of the index puts both at one place, and every read that hands a
// value out reads the row to tell them apart.
#include <cstdint>

#include "server/storage/btree/btree_key_class.h"
#include "server/storage/btree/key_row_reader.h"
#include "server/storage/btree/key_scan_state.h"
#include "server/storage/btree/numeric_key_columns.h"

namespace trelun {

class CMemoryTableMultiNum : public BTreeKeyClass {
 public:
  // `rows` may be null for an index without integer key columns.
  CMemoryTableMultiNum(const NumericKeyColumns* columns, const KeyRowReader* rows)
      : columns_(columns), rows_(rows) {}

  int32_t GetKeyAreaOffset(uint8_t /*level*/) const override { return kNodeHighKeyOffset + columns_->width(); }
  int32_t GetLeaveKeySize() const override { return columns_->width(); }
  int32_t GetTrunkKeySize() const override { return columns_->width() + 4; }
  int32_t KeyWidth() const override { return columns_->width(); }
  [[nodiscard]] int32_t GetMultiKeyValue(const TableBTreeNode* node, const uint8_t* key, uint8_t level,
                                         KeyConditionList& list) const override;
  void SetMaxKey(uint8_t* destination, const uint8_t* source, bool force) const override;
  const uint8_t* GetEntryKey(const uint8_t* entry, uint8_t level) const override {
    return level == kLeafLevel ? entry : entry + 4;
  }
  using BTreeKeyClass::GetEntryKey;
  // Every column holds its max mark, the DataID included: a stored key
  // whose values are the largest of their types stays an ordinary key.
  bool IsMaxKey(const uint8_t* key) const override;
  int64_t GetKeyDataID(const TableBTreeNode* node, const uint8_t* entry) const override;
  [[nodiscard]] int32_t GetValueFromKeyPtr(const TableBTreeNode* /*node*/, const uint8_t* key, uint8_t /*level*/,
                                           int32_t position, ValueCell& cell) const override {
    return GetKeyValue(key, position, cell);
  }
  [[nodiscard]] int32_t CheckEntryValues(const KeyConditionList& list) const override;
  void BuildLeaveKey(uint8_t* entry, const KeyConditionList& list) const override;
  uint32_t GetChildNode(const uint8_t* entry) const override;
  void SetChildNode(uint8_t* entry, uint32_t child) const override;
  void BuildTrunkKey(uint8_t* entry, const KeyConditionList& list, uint32_t child) const override;
  [[nodiscard]] int32_t GetUpperKeyValue(const TableBTreeNode* node, KeyConditionList& list, const uint8_t* key,
                                         uint8_t level) const override;
  // Keys are stored whole in their entries: the node is not read.
  [[nodiscard]] int32_t Compare(const KeyConditionList& list, const TableBTreeNode* /*node*/, const uint8_t* key,
                                uint8_t search_mode, uint8_t level, int32_t last_column, int32_t* bound_end,
                                int32_t* result) const override {
    return Compare(list, key, search_mode, level, last_column, bound_end, result);
  }
  [[nodiscard]] int32_t Compare(const KeyConditionList& list, const uint8_t* key, uint8_t search_mode,
                                uint8_t level, int32_t last_column, int32_t* bound_end, int32_t* result) const;
  [[nodiscard]] int32_t CompareLeaveKeyPtr(const TableBTreeNode* /*node1*/, const uint8_t* key1,
                                           const TableBTreeNode* /*node2*/, const uint8_t* key2, uint8_t mode,
                                           int32_t* result) const override {
    *result = CompareLeaveKeyPtr(key1, key2, mode);
    return 0;
  }
  int32_t CompareLeaveKeyPtr(const uint8_t* key1, const uint8_t* key2, uint8_t mode = 0) const;
  [[nodiscard]] int32_t CheckRangeKey(const KeyConditionList& list, const TableBTreeNode* node, const uint8_t* key,
                                      int32_t last_position, bool* go_on, bool* match) const override;
  // The value a column was written with; a stored integer smallest value
  // is read from the row: kNoRowFound when the reader sees no version of
  // the row that holds this key. kNullArgument without a row reader.
  [[nodiscard]] int32_t GetKeyValue(const uint8_t* key, int32_t position, ValueCell& cell) const;
  [[nodiscard]] int32_t GetKeyValue(const TableBTreeNode* /*node*/, const uint8_t* key, int32_t position,
                                    ValueCell& cell) const override {
    return GetKeyValue(key, position, cell);
  }
  void WriteMaxKey(uint8_t* destination) const override;
  // The tests of CheckRangeKey, ending at the first failure, then the
  // scan's row filter: kNullArgument when a scan that reads rows has none.
  [[nodiscard]] int32_t CheckScanKey(const KeyScanState& scan, const TableBTreeNode* node, const uint8_t* key,
                                     int32_t last_position, bool* go_on, bool* match) const override;

 private:
  // The condition tests of CheckRangeKey; CheckScanKey's stop at the first
  // failure.
  int32_t TestConditions(const KeyConditionList& list, const uint8_t* key, int32_t last_position,
                         bool stop_at_failure, bool* go_on, bool* match) const;
  // The stored bytes read alone: the NULL pattern gives a NULL cell.
  void ReadStored(const uint8_t* key, int32_t position, ValueCell& cell) const;
  // Sign of (bound - stored) for one column.
  int32_t CompareBound(int32_t position, const ValueCell& bound, const uint8_t* key) const;
  void WriteKey(uint8_t* key, const KeyConditionList& list) const;

  const NumericKeyColumns* columns_;
  const KeyRowReader* rows_;
};

}  // namespace trelun
