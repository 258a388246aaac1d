/*
 * Reads, compares and range-tests the keys of the disk index, which lie in a node as records
 * reached through 2-byte offsets. Record turns such a reference into a checked address; field
 * reads, whole-key copies and both comparisons call it, and CheckRangeKey reaches it through
 * GetKeyValue. Offset 0 is the maximal key, so each reader settles that case before it touches
 * record bytes. The class holds no state but the column description. Order comes back as a sign
 * and failure as the return code, so outputs count only after kOk.
 */
#include "server/storage/btree/disk_comm_index.h"

#include "core/collation/collation.h"
#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"

namespace trelun {
namespace {

uint16_t KeyOffset(const uint8_t* key) { return LoadRecord<uint16_t>(key); }

int32_t Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

bool BothText(const ValueCell& a, const ValueCell& b) {
  return a.type == ValueType::Varchar && b.type == ValueType::Varchar;
}

}  // namespace

// A null return has two meanings: with kOk it is the maximal key, with kBtreeKeyOffsetError a bad
// reference. Callers therefore test the code before the pointer. The offset is checked before the
// length is read, and the length reader is told how many bytes remain in the block: 192 for offset
// 8000 in a block of 8192.
const uint8_t* CDiskCommIndex::Record(const DiskIndexNode* node, const uint8_t* key, int32_t* code) const {
  *code = kOk;
  uint16_t offset = KeyOffset(key);
  if (offset == 0) return nullptr;
  if (!IsDiskRecordOffset(node, offset) ||
      StoredRecordLength(*columns_, node->Bytes() + offset, node->BlockSize - offset) == 0) {
    *code = kBtreeKeyOffsetError;
    return nullptr;
  }
  return node->Bytes() + offset;
}

int32_t CDiskCommIndex::GetKeyValue(const DiskIndexNode* node, const uint8_t* key, int32_t position,
                                    ValueCell& cell) const {
  int32_t code = kOk;
  const uint8_t* record = Record(node, key, &code);
  if (code != kOk) return code;
  if (record == nullptr) {
    cell = TypeOnlyCell(ValueType::NoKey);
    return kOk;
  }
  return ReadKeyRecordField(*columns_, record, position, cell);
}

// A read error, the NoKey cell of the maximal key and a last column that is not a Bigint all end
// in 0, so the caller cannot tell these cases apart.
int64_t CDiskCommIndex::GetKeyDataID(const DiskIndexNode* node, const uint8_t* key) const {
  ValueCell id;
  if (GetKeyValue(node, key, columns_->count - 1, id) != kOk || id.type != ValueType::Bigint) return 0;
  return id.Bigint();
}

int32_t CDiskCommIndex::GetMultiKeyValue(const DiskIndexNode* node, const uint8_t* key,
                                         KeyConditionList& list) const {
  int32_t code = kOk;
  const uint8_t* record = Record(node, key, &code);
  if (code != kOk) return code;
  if (record == nullptr) return kKeyIsNull;
  // The count is set before the fields are read: after a failing read the list is only partly
  // filled and must not be used.
  list.count = columns_->count;
  for (int32_t i = 0; i < list.count; ++i) {
    KeyCondition& item = list.items[i];
    item.kind = kKindEqual;
    item.type = static_cast<uint8_t>(columns_->columns[i].type);
    code = ReadKeyRecordField(*columns_, record, i, item.low);
    if (code != kOk) return code;
    item.high = item.low;
  }
  return kOk;
}

// Sign of (bound - stored); a LIKE prefix compares the stored text's first
// bytes only.
int32_t CDiskCommIndex::CompareColumn(const KeyCondition& condition, const ValueCell& bound,
                                      const ValueCell& stored, bool prefix) const {
  if (prefix && condition.kind == kKindLikePrefix && BothText(bound, stored)) {
    // The stored text is cut to the bound's length: bound 'ab' against stored 'abcd' compares two
    // bytes of each and gives 0. A stored text shorter than the bound keeps its own length.
    uint32_t length = stored.length < bound.length ? stored.length : bound.length;
    return Sign(CharCompare(bound.Text(), static_cast<int32_t>(bound.length), stored.Text(),
                            static_cast<int32_t>(length), false, ColumnKindOf(TextOrderOf(bound, stored))));
  }
  return CompareCellOrder(bound, stored);
}

int32_t CDiskCommIndex::Compare(const KeyConditionList& list, const DiskIndexNode* node, const uint8_t* key,
                                uint8_t search_mode, int32_t last_column, int32_t* bound_end,
                                int32_t* result) const {
  *result = 0;
  *bound_end = 0;
  int32_t code = kOk;
  const uint8_t* record = Record(node, key, &code);
  if (code != kOk) return code;
  if (record == nullptr) {
    *result = -1;
    return kOk;
  }
  // The smallest of three limits wins: with three conditions, four key columns and last_column 5,
  // the loop ends at column 2. An empty list compares nothing and comes out as 0 with *bound_end
  // 1.
  int32_t last = last_column < list.count - 1 ? last_column : list.count - 1;
  if (last > columns_->count - 1) last = columns_->count - 1;
  for (int32_t i = 0; i <= last; ++i) {
    const KeyCondition& condition = list.items[i];
    const ValueCell& bound = search_mode == kSearchModeUpper ? condition.high : condition.low;
    ValueCell stored;
    code = ReadKeyRecordField(*columns_, record, i, stored);
    if (code != kOk) return code;
    if (bound.type == ValueType::None) return kInvalidDataType;
    int32_t sign = CompareColumn(condition, bound, stored, true);
    if (sign != 0) {
      *result = sign;
      return kOk;
    }
    // A tie on a range or LIKE condition ends the comparison with sign 0 and *bound_end still 0.
    // *bound_end becomes 1 only when the loop runs out with equalities alone, all of them matched.
    if (condition.kind != kKindEqual) return kOk;
  }
  *bound_end = 1;
  return kOk;
}

int32_t CDiskCommIndex::CompareLeaveKeyPtr(const DiskIndexNode* node1, const uint8_t* key1,
                                           const DiskIndexNode* node2, const uint8_t* key2, uint8_t mode,
                                           int32_t* result) const {
  *result = 0;
  int32_t code = kOk;
  const uint8_t* record1 = Record(node1, key1, &code);
  if (code != kOk) return code;
  const uint8_t* record2 = Record(node2, key2, &code);
  if (code != kOk) return code;
  // The maximal key lies above any record: 1 when only the first key is maximal, -1 when only the
  // second is, 0 when both are.
  if (record1 == nullptr || record2 == nullptr) {
    *result = record1 == record2 ? 0 : (record1 == nullptr ? 1 : -1);
    return kOk;
  }
  int32_t count = columns_->count;
  // Leaving out the DataID makes the keys (5, 10) and (5, 20) equal; with it the first is the
  // lower one. A one-column key keeps its column, so there is still something to compare.
  if (ComparesValuesOnly(mode) && count > 1) --count;
  for (int32_t i = 0; i < count; ++i) {
    ValueCell a;
    ValueCell b;
    code = ReadKeyRecordField(*columns_, record1, i, a);
    if (code == kOk) code = ReadKeyRecordField(*columns_, record2, i, b);
    if (code != kOk) return code;
    int32_t sign = CompareCellOrder(a, b);
    if (sign != 0) {
      *result = sign;
      return kOk;
    }
  }
  return kOk;
}

// *match tells whether this key passes, *go_on whether the scan should continue. Take a = 5 and b
// < 10 on the key (5, 12): with last_position 1 both are cleared, with last_position 0 only *match
// is, and the remaining conditions are still tested because one of them may end the scan.
int32_t CDiskCommIndex::CheckRangeKey(const KeyConditionList& list, const DiskIndexNode* node, const uint8_t* key,
                                      int32_t last_position, bool* go_on, bool* match) const {
  *go_on = true;
  *match = true;
  for (int32_t i = 0; i < list.count && i < columns_->count; ++i) {
    const KeyCondition& condition = list.items[i];
    ValueCell value;
    int32_t code = GetKeyValue(node, key, i, value);
    if (code != kOk) return code;
    bool holds = true;
    bool ends_anywhere = false;
    bool ends_within = i <= last_position;
    if (condition.kind == kKindLikePrefix) {
      if (value.type == ValueType::Null || CompareColumn(condition, condition.low, value, true) != 0) {
        holds = false;
      } else if (!condition.pattern_continues && CompareColumn(condition, condition.low, value, false) != 0) {
        // Nothing follows the prefix in the pattern, so the whole text must equal the bound: 'abc'
        // rejects 'abcd'. The prefix itself did match, so this failure does not end the scan.
        holds = false;
        ends_within = false;
      }
    } else {
      bool known = false;
      holds = KeyValueHolds(condition, value, &known);
      if (!known) continue;  // a kind the range tests do not handle tests nothing
      // NULL passes no comparison, but lies below every value: failing
      // there says nothing of the keys after it.
      if (condition.kind == kKindNotEqual || value.type == ValueType::Null) ends_within = false;
      // A failed NULL test ends the scan in whichever column it stands, even one past
      // last_position.
      ends_anywhere = condition.kind == kKindIsNull || condition.kind == kKindIsNotNull;
    }
    if (holds) continue;
    *match = false;
    if (ends_anywhere || ends_within) {
      *go_on = false;
      return kOk;
    }
  }
  return kOk;
}

bool CDiskCommIndex::IsMaxKey(const uint8_t* key) const { return KeyOffset(key) == 0; }

void CDiskCommIndex::WriteMaxKey(uint8_t* destination) const { StoreRecord(destination, uint16_t{0}); }

void CDiskCommIndex::SetMaxKey(uint8_t* destination, const uint8_t* source, bool force) const {
  // A destination that is already maximal cannot be raised, so it is kept unless the caller forces
  // the copy.
  if (!force && IsMaxKey(destination)) return;
  StoreRecord(destination, KeyOffset(source));
}

// Bytes 0-1 of an inner entry hold the record offset, bytes 2-5 the child block. InsertTrunkKey
// writes no child into an entry of another width, so this is for inner entries only.
uint32_t CDiskCommIndex::GetChildNode(const uint8_t* entry) const { return LoadRecord<uint32_t>(entry + 2); }

void CDiskCommIndex::SetChildNode(uint8_t* entry, uint32_t child) const { StoreRecord(entry + 2, child); }

int32_t CDiskCommIndex::GetValueFromKeyPtr(const TableBTreeNode* node, const uint8_t* key, uint8_t /*level*/,
                                           int32_t position, ValueCell& cell) const {
  if (position < 0 || position >= columns_->count) return 1;
  return GetKeyValue(AsDiskNode(node), key, position, cell);
}

// Measuring the record is the check: the length is dropped and only the code is returned.
int32_t CDiskCommIndex::CheckEntryValues(const KeyConditionList& list) const {
  int32_t length = 0;
  return GetKeyRecordLength(*columns_, list, &length);
}

// Overwrites the high cells only: kinds, low cells and conditions beyond the key's columns stay as
// they were.
int32_t CDiskCommIndex::GetUpperKeyValue(const TableBTreeNode* node, KeyConditionList& list, const uint8_t* key,
                                         uint8_t /*level*/) const {
  int32_t code = kOk;
  const uint8_t* record = Record(AsDiskNode(node), key, &code);
  if (code != kOk) return code;
  if (record == nullptr) return kKeyIsNull;
  for (int32_t i = 0; i < list.count && i < columns_->count; ++i) {
    code = ReadKeyRecordField(*columns_, record, i, list.items[i].high);
    if (code != kOk) return code;
  }
  return kOk;
}

void CDiskCommIndex::InitNode(TableBTreeNode* node, uint16_t entry_width, int32_t /*key_array_offset*/,
                              uint8_t level) const {
  InitDiskNode(AsDiskNode(node), entry_width, level);
}

// Applies the same room test as InsertTrunkKey, so false means this key fits the node as it
// stands. Level 0 and a key that cannot be measured give true, which promises no room.
bool CDiskCommIndex::IsNearlyFull(const TableBTreeNode* node, const KeyConditionList& key) const {
  if (node->Level == 0) return true;
  int32_t length = 0;
  if (GetKeyRecordLength(*columns_, key, &length) != kOk) return true;
  return DiskFreeSpace(AsDiskNode(node)) < length + 2 * node->EntryWidth;
}

}  // namespace trelun
