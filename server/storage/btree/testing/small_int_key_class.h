#pragma once
// A small key class for the tree's tests and benchmark: an INT column
// (NULL stored as the smallest int, which orders below every value) and
// the row's DataID as the last column, optionally followed by padding so a
// node holds only a handful of entries. Leaf entries are the key; inner
// entries are the 4-byte child block number followed by the key.
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/btree_key_class.h"

namespace trelun::testing {

class SmallIntKeyClass : public BTreeKeyClass {
 public:
  static constexpr int32_t kColumns = 2;
  static constexpr int32_t kNullValue = INT32_MIN;

  explicit SmallIntKeyClass(int32_t padding = 0) : padding_(padding) {}

  int32_t GetKeyAreaOffset(uint8_t /*level*/) const override { return kNodeHighKeyOffset + KeyWidth(); }
  int32_t GetLeaveKeySize() const override { return KeyWidth(); }
  int32_t GetTrunkKeySize() const override { return KeyWidth() + 4; }
  int32_t KeyWidth() const override { return 12 + padding_; }

  int32_t GetMultiKeyValue(const TableBTreeNode* /*node*/, const uint8_t* key, uint8_t /*level*/,
                           KeyConditionList& list) const override {
    list.count = kColumns;
    for (int32_t i = 0; i < kColumns; ++i) {
      list.items[i].kind = kKindEqual;
      list.items[i].type = static_cast<uint8_t>(i == 0 ? ValueType::Int : ValueType::Bigint);
      list.items[i].low = Cell(key, i);
      list.items[i].high = list.items[i].low;
    }
    return kOk;
  }
  void SetMaxKey(uint8_t* destination, const uint8_t* source, bool force) const override {
    if (!force && IsMaxKey(destination)) return;
    std::memmove(destination, source, static_cast<size_t>(KeyWidth()));
  }
  const uint8_t* GetEntryKey(const uint8_t* entry, uint8_t level) const override {
    return level == kLeafLevel ? entry : entry + 4;
  }
  using BTreeKeyClass::GetEntryKey;
  bool IsMaxKey(const uint8_t* key) const override { return Value(key) == INT32_MAX && Id(key) == INT64_MAX; }
  int64_t GetKeyDataID(const TableBTreeNode* /*node*/, const uint8_t* entry) const override { return Id(entry); }
  int32_t GetValueFromKeyPtr(const TableBTreeNode* /*node*/, const uint8_t* key, uint8_t /*level*/, int32_t position,
                             ValueCell& cell) const override {
    if (position >= kColumns || position < 0) return 1;
    cell = Cell(key, position);
    return kOk;
  }
  void BuildLeaveKey(uint8_t* entry, const KeyConditionList& list) const override { WriteKey(entry, list); }
  uint32_t GetChildNode(const uint8_t* entry) const override {
    uint32_t child;
    std::memcpy(&child, entry, 4);
    return child;
  }
  void SetChildNode(uint8_t* entry, uint32_t child) const override { std::memcpy(entry, &child, 4); }
  void BuildTrunkKey(uint8_t* entry, const KeyConditionList& list, uint32_t child) const override {
    SetChildNode(entry, child);
    WriteKey(entry + 4, list);
  }
  int32_t GetUpperKeyValue(const TableBTreeNode* /*node*/, KeyConditionList& list, const uint8_t* key,
                           uint8_t /*level*/) const override {
    for (int32_t i = 0; i < list.count && i < kColumns; ++i) list.items[i].high = Cell(key, i);
    return kOk;
  }
  int32_t Compare(const KeyConditionList& list, const TableBTreeNode* /*node*/, const uint8_t* key,
                  uint8_t search_mode, uint8_t /*level*/, int32_t last_column, int32_t* bound_end,
                  int32_t* result) const override {
    *result = 0;
    *bound_end = 0;
    if (IsMaxKey(key)) {
      *result = -1;
      return kOk;
    }
    int32_t last = last_column < list.count - 1 ? last_column : list.count - 1;
    if (last > kColumns - 1) last = kColumns - 1;
    for (int32_t i = 0; i <= last; ++i) {
      const ValueCell& v = search_mode == kSearchModeUpper ? list.items[i].high : list.items[i].low;
      int32_t sign = Sign(CellNumber(v), StoredNumber(key, i));
      if (sign != 0) {
        *result = sign;
        return kOk;
      }
    }
    *bound_end = 1;
    return kOk;
  }
  int32_t CompareLeaveKeyPtr(const TableBTreeNode* /*node1*/, const uint8_t* key1, const TableBTreeNode* /*node2*/,
                             const uint8_t* key2, uint8_t mode, int32_t* result) const override {
    int32_t sign = Sign(Value(key1), Value(key2));
    *result = sign != 0 || ComparesValuesOnly(mode) ? sign : Sign(Id(key1), Id(key2));
    return kOk;
  }
  int32_t CompareLeaveKeyPtr(const uint8_t* key1, const uint8_t* key2) const {
    int32_t sign = 0;
    (void)CompareLeaveKeyPtr(nullptr, key1, nullptr, key2, 0, &sign);  // cannot fail: keys are read in place
    return sign;
  }
  int32_t CheckRangeKey(const KeyConditionList& list, const TableBTreeNode* /*node*/, const uint8_t* key,
                        int32_t last_position, bool* go_on, bool* match) const override {
    *go_on = true;
    *match = true;
    for (int32_t i = 0; i < list.count && i < kColumns; ++i) {
      const KeyCondition& condition = list.items[i];
      int64_t x = StoredNumber(key, i);
      bool holds;
      if (condition.kind == kKindIsNull || condition.kind == kKindIsNotNull) {
        holds = (x == kNullValue) == (condition.kind == kKindIsNull);
      } else {
        bool known = false;
        holds = KeyKindHolds(condition.kind, Sign(x, CellNumber(condition.low)), Sign(x, CellNumber(condition.high)),
                             &known);
        if (!known) return kInvalidOperator;
      }
      if (!holds) {
        *match = false;
        if (i <= last_position) *go_on = false;
        return kOk;
      }
    }
    return kOk;
  }
  int32_t GetKeyValue(const TableBTreeNode* node, const uint8_t* key, int32_t position, ValueCell& cell) const override {
    return GetValueFromKeyPtr(node, key, kLeafLevel, position, cell);
  }
  void WriteMaxKey(uint8_t* destination) const override {
    int32_t value = INT32_MAX;
    int64_t id = INT64_MAX;
    std::memcpy(destination, &value, 4);
    std::memcpy(destination + 4, &id, 8);
    std::memset(destination + 12, 0, static_cast<size_t>(padding_));
  }
  int32_t CheckUniqueKey(const KeyConditionList& key, int64_t* waited, TreePath*) override {
    ++unique_checks;
    last_unique_key = key;
    *waited = unique_waited;
    return unique_answer;
  }

  // The uniqueness hook's answer and what it was asked.
  int32_t unique_answer = 0;
  int64_t unique_waited = 0;
  int32_t unique_checks = 0;
  KeyConditionList last_unique_key;

  static int32_t Value(const uint8_t* key) {
    int32_t value;
    std::memcpy(&value, key, 4);
    return value;
  }
  static int64_t Id(const uint8_t* key) {
    int64_t id;
    std::memcpy(&id, key + 4, 8);
    return id;
  }

 private:
  template <typename T>
  static int32_t Sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  static int64_t CellNumber(const ValueCell& cell) {
    if (cell.type == ValueType::Null) return kNullValue;
    return cell.type == ValueType::Int ? cell.Int() : cell.Bigint();
  }
  static int64_t StoredNumber(const uint8_t* key, int32_t column) { return column == 0 ? Value(key) : Id(key); }
  static ValueCell Cell(const uint8_t* key, int32_t column) {
    if (column == 0) return Value(key) == kNullValue ? NullCell() : IntCell(Value(key));
    return BigintCell(Id(key));
  }
  void WriteKey(uint8_t* key, const KeyConditionList& list) const {
    int32_t value = static_cast<int32_t>(CellNumber(list.items[0].high));
    int64_t id = list.count > 1 ? CellNumber(list.items[1].high) : 0;
    std::memcpy(key, &value, 4);
    std::memcpy(key + 4, &id, 8);
    std::memset(key + 12, 0, static_cast<size_t>(padding_));
  }

  int32_t padding_;
};

// The insert key of a row: value (or NULL) and DataID in the high cells.
inline KeyConditionList IntRowKey(int32_t value, int64_t data_id, bool null_value = false) {
  KeyConditionList list;
  list.count = 2;
  list.items[0].kind = kKindEqual;
  list.items[0].high = null_value ? NullCell() : IntCell(value);
  list.items[0].low = list.items[0].high;
  list.items[1].kind = kKindEqual;
  list.items[1].high = BigintCell(data_id);
  list.items[1].low = list.items[1].high;
  return list;
}

// A one-column condition on the INT column.
inline KeyConditionList IntRange(uint8_t kind, int32_t low, int32_t high = 0) {
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kind;
  list.items[0].low = IntCell(low);
  list.items[0].high = IntCell(high);
  return list;
}

}  // namespace trelun::testing
