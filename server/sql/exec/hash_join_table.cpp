/*
 * Keeps build rows and their keys under the same number and joins them through a map made late.
 * AddRow fills both stores; the first BeginProbe with a non-null key fixes class_ and has MakeMap
 * enter the keys present at that moment, so all rows must be added before it. NextMatch then walks
 * either one bucket followed by the loose rows, or every row.
 */
#include "server/sql/exec/hash_join_table.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/values/conversions/value_conversions.h"
#include "server/sql/exec/statement_memory_budget.h"

namespace trelun {

namespace {

// A text without the trailing spaces (and the terminating NUL some cells
// count) that the collation ignores, referring to the same bytes.
ValueCell TrimmedText(const ValueCell& text) {
  ValueCell trimmed = text;
  trimmed.owner = 0;
  uint32_t length = text.length;
  // A CHAR value 'ab' padded to length 4 is cut to length 2; only the length changes, not the
  // bytes.
  const char* bytes = text.Text();
  while (bytes != nullptr && length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
  trimmed.length = length;
  return trimmed;
}

}  // namespace

int32_t HashJoinTable::BudgetCode(int32_t code) const {
  if (code != kOutOfMemory) return code;
  // The pool only reports that it got no memory; its parent budget tells whether the statement's
  // limit was the cause.
  const auto* budget = static_cast<const StatementMemoryBudget*>(keys_pool_.Parent());
  return budget != nullptr && budget->Exceeded() ? kStatementMemoryLimit : kOutOfMemory;
}

int32_t HashJoinTable::KeepKey(const ValueCell& key) {
  // Each multiple of 512 opens a block: key 512 goes to block 1, cell 0, where KeyOf looks for it.
  if (key_count_ % kKeysPerBlock == 0) {
    auto* block = static_cast<ValueCell*>(keys_pool_.AllocZero(sizeof(ValueCell) * kKeysPerBlock));
    if (block == nullptr) return BudgetCode(kOutOfMemory);
    try {
      key_blocks_.push_back(block);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  ValueCell copy = key;
  copy.owner = 0;
  // The copied cell still refers to the caller's bytes, so a non-empty text gets its own copy in
  // the key pool.
  if (ValueCell::HoldsBuffer(key.type) && key.Text() != nullptr && key.length != 0) {
    auto* text = static_cast<char*>(keys_pool_.Alloc(key.length));
    if (text == nullptr) return BudgetCode(kOutOfMemory);
    std::memcpy(text, key.Text(), key.length);
    copy.StoreText(text);
  }
  key_blocks_[key_count_ / kKeysPerBlock][key_count_ % kKeysPerBlock] = copy;
  ++key_count_;
  return kOk;
}

int32_t HashJoinTable::AddRow(const RowSlot& row, uint64_t data_id, const ValueCell& key) {
  // Row and key are each appended once per call, which keeps Row(n) and KeyOf(n) in step.
  if (int32_t code = rows_.AddRow(&row, &data_id); code != kOk) return code;
  return KeepKey(key);
}

HashJoinTable::KeyClass HashJoinTable::ClassOf(ValueType type) {
  switch (type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::Decimal:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
      return KeyClass::kNumber;
    case ValueType::Varchar:
    case ValueType::Char:
    case ValueType::Clob:
      return KeyClass::kText;
    default:
      return KeyClass::kOther;
  }
}

bool HashJoinTable::InClass(const ValueCell& key, ValueCell& hashed) {
  const KeyClass own = ClassOf(key.type);
  switch (class_) {
    case KeyClass::kNumber:
      if (own == KeyClass::kNumber) {
        hashed = key;
        return true;
      }
      // Text against a number compares by its numeric value.
      return own == KeyClass::kText && ConvertValueTo(key, &scratch_, ValueType::Double, hashed, false) == kOk &&
             hashed.type == ValueType::Double;
    case KeyClass::kText:
      if (own != KeyClass::kText) return false;
      hashed = TrimmedText(key);
      return true;
    case KeyClass::kOther:
      // Outside numbers and texts, only the exact type of the first probe's key is hashed.
      if (key.type != other_type_) return false;
      hashed = key;
      return true;
    case KeyClass::kNone:
      break;
  }
  return false;
}

int32_t HashJoinTable::MakeMap(KeyClass key_class) {
  class_ = key_class;
  if (int32_t code = BudgetCode(map_.Init(key_count_, &keys_pool_)); code != kOk) return code;
  for (uint32_t n = 0; n < key_count_; ++n) {
    const ValueCell& key = KeyOf(n);
    if (key.type == ValueType::Null || key.type == ValueType::None) continue;  // meets no probe
    ValueCell hashed{};
    const bool fits = InClass(key, hashed);
    int32_t code = kOk;
    if (fits) {
      code = BudgetCode(map_.Insert(&hashed, 1, const_cast<RowSlot*>(Row(n))));
    } else {
      // Allocated at the first key that does not fit, with room for all keys, so the list never
      // needs to grow.
      if (loose_ == nullptr) loose_ = static_cast<uint32_t*>(keys_pool_.Alloc(sizeof(uint32_t) * key_count_));
      if (loose_ == nullptr) code = BudgetCode(kOutOfMemory);
      else loose_[loose_count_++] = n;
    }
    scratch_.Reset();
    if (code != kOk) return code;
  }
  return kOk;
}

int32_t HashJoinTable::BeginProbe(const ValueCell* key, Probe& probe) {
  probe = Probe{};
  if (key == nullptr) {
    probe.every_row = true;
    return kOk;
  }
  if (key->type == ValueType::Null || key->type == ValueType::None) return kOk;  // equals no key
  if (class_ == KeyClass::kNone) {
    other_type_ = key->type;
    if (int32_t code = MakeMap(ClassOf(key->type)); code != kOk) return code;
  }
  ValueCell hashed{};
  // A numeric text passes InClass for a number map, yet its own class differs, so it still visits
  // every row and the join condition decides.
  if (!InClass(*key, hashed) || ClassOf(key->type) != class_) {
    probe.every_row = true;
    return kOk;
  }
  const uint32_t bucket = map_.HashKey(&hashed, 1, &probe.hash);
  probe.entry = map_.FirstInBucket(bucket);
  // A converted key may lie in scratch memory, so the reset waits until the hash is taken.
  scratch_.Reset();
  return kOk;
}

const RowSlot* HashJoinTable::NextMatch(Probe& probe) const {
  // Row gives null past the last row, which ends this walk.
  if (probe.every_row) return Row(probe.next_row++);
  while (probe.entry != nullptr) {
    const CHashMap::Entry* entry = probe.entry;
    // Stepping on before the return lets the next call resume after this entry.
    probe.entry = entry->next;
    // One bucket can hold different hashes, so the full hash is compared; the keys themselves are
    // not.
    if (entry->value != nullptr && entry->hash == probe.hash) return static_cast<const RowSlot*>(entry->value);
  }
  if (probe.next_loose < loose_count_) return Row(loose_[probe.next_loose++]);
  return nullptr;
}

}  // namespace trelun
