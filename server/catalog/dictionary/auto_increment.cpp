#include "server/catalog/dictionary/auto_increment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/values/cell/value_cell.h"
#include "core/values/decimal/decimal_text.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {
namespace {

constexpr uint64_t kMax = kAutoIncrementExhausted;

// The counter sits in its data file's directory entry at whatever byte
// offset the entry's layout gives it: it is read and written by memcpy.
uint64_t LoadCounter(const uint64_t* counter) {
  uint64_t value = 0;
  std::memcpy(&value, counter, sizeof value);
  return value;
}

void StoreCounter(uint64_t* counter, uint64_t value) { std::memcpy(counter, &value, sizeof value); }

// A negative offset would put the grid below zero: it counts as 0.
uint64_t OffsetOf(const AutoIncrementSettings& settings) {
  return settings.offset > 0 ? static_cast<uint64_t>(settings.offset) : 0;
}

uint64_t Magnitude(int32_t step) { return static_cast<uint64_t>(-static_cast<int64_t>(step)); }

// The first value of the grid (multiples of `step` from `offset`) above v;
// exhausted when it does not fit below the exhausted mark.
uint64_t NextOnGrid(uint64_t v, uint64_t step, uint64_t offset) {
  const uint64_t steps = (v - offset) / step + 1;
  if (steps > (kMax - 1 - offset) / step) return kMax;
  return steps * step + offset;
}

// The counter after handing out the offset to a counter below it.
uint64_t AfterOffset(uint64_t offset, int32_t step) {
  if (step >= 0) return offset + static_cast<uint64_t>(step);
  return offset >= Magnitude(step) ? offset - Magnitude(step) : 0;
}

// Without a column definition the value counts as unsigned.
bool SignedColumn(const ObjectInfo& object) {
  const uint32_t c = object.m_nAutoIncrementField;
  const TableSchema* schema = object.m_pTableSchema;
  if (c == 0 || c > object.m_nFieldArraySize || schema == nullptr || schema->m_pTableFieldInfo == nullptr) {
    return false;
  }
  return schema->m_pTableFieldInfo[c - 1].m_bUnsigned == 0;
}

// A largest key as a counter value: negative keys count as 0 (the counter
// lives above them). False for a key of a type no counter compares with.
bool KeyAsCount(const ValueCell& key, uint64_t* count) {
  switch (key.type) {
    case ValueType::None:
    case ValueType::Null:
      *count = 0;
      return true;
    case ValueType::Int:
      *count = key.sign != 0 ? static_cast<uint32_t>(key.Int()) : static_cast<uint64_t>(std::max(key.Int(), 0));
      return true;
    case ValueType::Bigint:
      *count = key.sign != 0 ? static_cast<uint64_t>(key.Bigint())
                             : static_cast<uint64_t>(std::max<int64_t>(key.Bigint(), 0));
      return true;
    case ValueType::Double: {
      const double d = std::trunc(key.Double());
      if (std::isnan(d)) return false;
      *count = d <= 0 ? 0 : d >= 18446744073709551615.0 ? kMax : static_cast<uint64_t>(d);
      return true;
    }
    case ValueType::Decimal:
      *count = DecimalToDouble(key) < 0 ? 0 : static_cast<uint64_t>(DecimalToBigint(key, false));
      return true;
    default:
      return false;
  }
}

// True when the object has a one-column index on its auto-increment column
// and every such index could be read and holds no key of n or more.
bool AllKeysBelow(const ObjectInfo& object, uint64_t n, AutoIncrementStore& store) {
  bool found = false;
  for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nKeyPartNum != 2 || index->m_nKeyFields[0] != object.m_nAutoIncrementField) continue;
    ValueCell key{};
    const int32_t read = store.GetMaxKey(*index, &key);
    uint64_t largest = 0;
    const bool known = read == kBtreeRootNodeInvalid || (read == kOk && KeyAsCount(key, &largest));
    key.ReleaseBuffer();
    if (!known || n <= largest) return false;
    found = true;
  }
  return found;
}

}  // namespace

AutoIncrementSettings AutoIncrementSettingsOf(const SystemFileHeader* header) {
  AutoIncrementSettings settings;
  if (header == nullptr) return settings;
  int32_t variables[2];
  std::memcpy(variables, reinterpret_cast<const uint8_t*>(header) + offsetof(SystemFileHeader, mysql_variables),
              sizeof variables);
  settings.step = variables[0];
  settings.offset = variables[1];
  return settings;
}

uint64_t NextAutoIncrement(ObjectInfo& object, const AutoIncrementSettings& settings) {
  uint64_t* counter = object.m_pAutoIncrement;
  if (counter == nullptr) return 0;
  const uint64_t v = LoadCounter(counter);
  if (v == kMax) return v;
  const int32_t step = settings.step == 0 ? 1 : settings.step;
  const uint64_t offset = OffsetOf(settings);
  if (v < offset) {
    StoreCounter(counter, AfterOffset(offset, step));
    return offset;
  }
  if (step == 1) {
    StoreCounter(counter, v + 1);
  } else if (step < 0) {
    StoreCounter(counter, v >= Magnitude(step) ? v - Magnitude(step) : kMax);
  } else {
    StoreCounter(counter, NextOnGrid(v, static_cast<uint64_t>(step), offset));
  }
  return v;
}

void RaiseAutoIncrement(ObjectInfo& object, uint64_t v, const AutoIncrementSettings& settings) {
  uint64_t* counter = object.m_pAutoIncrement;
  if (counter == nullptr || LoadCounter(counter) > v) return;
  if (static_cast<int64_t>(v) < 0 && SignedColumn(object)) return;
  const uint64_t step = settings.step > 0 ? static_cast<uint64_t>(settings.step) : 1;
  const uint64_t offset = OffsetOf(settings);
  const uint64_t first = step + offset;
  if (v < first) {
    StoreCounter(counter, first);
  } else if (step == 1) {
    StoreCounter(counter, v == kMax ? kMax : v + 1);
  } else {
    StoreCounter(counter, NextOnGrid(v, step, offset));
  }
}

uint64_t PendingAutoIncrement(const ObjectInfo& object) {
  if (object.m_nAutoIncrementField == 0 || object.m_pAutoIncrement == nullptr) return 0;
  // Reading the counter takes the lock its writers hold; the object stays
  // as it is.
  LockPairScope hold(const_cast<LockPair&>(object.m_lock));
  const uint64_t next = LoadCounter(object.m_pAutoIncrement);
  return next == kAutoIncrementExhausted ? 0 : next;
}

uint64_t HigherAutoIncrementValue(const ObjectInfo& object, uint64_t a, uint64_t b) {
  if (SignedColumn(object)) return static_cast<int64_t>(a) < static_cast<int64_t>(b) ? b : a;
  return a < b ? b : a;
}

int32_t SetAutoIncrement(ObjectInfo& object, uint64_t n, AutoIncrementStore& store) {
  {
    LockPairScope hold(object.m_lock);
    uint64_t* counter = object.m_pAutoIncrement;
    if (counter != nullptr) {
      const uint64_t now = LoadCounter(counter);
      if (now < n || (n < now && AllKeysBelow(object, n, store))) StoreCounter(counter, n);
    }
  }
  if (object.m_pDataFile != nullptr) store.SetFileModified(object);
  return kOk;
}

void RestartAutoIncrement(ObjectInfo& object, uint64_t n, AutoIncrementStore& store) {
  {
    LockPairScope hold(object.m_lock);
    if (object.m_pAutoIncrement != nullptr) StoreCounter(object.m_pAutoIncrement, n);
  }
  if (object.m_pDataFile != nullptr) store.SetFileModified(object);
}

}  // namespace trelun
