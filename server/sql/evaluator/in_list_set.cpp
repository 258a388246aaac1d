/*
 * Answers membership probes from copies of the items kept in the set's own pool. Start empties the
 * set, Add sorts each item into one of three arrays (hashed, holding a NULL cell, or equal to an
 * earlier one), and Find reads them. Add calls Find itself to detect repeats, so the column
 * classes and the integer set must be right after every item. Find takes the route the probe's
 * types allow, an integer lookup, the hash or a scan, and without a match goes on to the items
 * with NULL cells.
 */
#include "server/sql/evaluator/in_list_set.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/evaluator/value_compare.h"

namespace trelun {
namespace {

// InSetTypeClass returns the raw type code for other types, so these values share one number space
// with the codes. In classes_, 0 means that no item has been classed yet.
constexpr uint8_t kNumberClass = 1;
constexpr uint8_t kTextClass = 6;
constexpr uint8_t kBinaryClass = 8;
// Above every type code; JSON values that are equal may be written
// differently (1 and 1.0), so they are never hashed.
constexpr uint8_t kJsonClass = 0xFE;

bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

bool HasNullCell(const ValueCell* cells, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    if (IsNullish(cells[i])) return true;
  }
  return false;
}

}  // namespace

uint8_t InSetTypeClass(const ValueCell& cell) {
  // Tested before the type, or a Varchar marked as JSON would get the text class and be hashed.
  if (cell.IsJsonText()) return kJsonClass;
  switch (cell.type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::Decimal: return kNumberClass;
    case ValueType::Varchar: return kTextClass;
    case ValueType::Blob:
    case ValueType::HexLiteral: return kBinaryClass;
    default: return static_cast<uint8_t>(cell.type);
  }
}

InListSet::~InListSet() {
  std::free(items_);
  std::free(null_items_);
  std::free(equal_items_);
}

int32_t InListSet::Start(uint32_t expected) {
  // The map goes before the pool because its entries point to pool cells. The pointer arrays keep
  // their capacity, and classes_ is cleared by the first Add, which sees cells_ at 0.
  map_.~CHashMap();
  new (&map_) CHashMap();
  pool_.Reset();
  cells_ = 0;
  item_count_ = 0;
  null_count_ = 0;
  equal_count_ = 0;
  source_record = 0;
  integers_.Clear();
  integer_items_ = true;
  return map_.Init(expected, nullptr) == kOk ? kOk : kOutOfMemory;
}

bool InListSet::Append(ValueCell**& items, uint32_t& count, uint32_t& capacity, ValueCell* item) {
  if (count == capacity) {
    const uint32_t grown = capacity == 0 ? 16 : capacity * 2;
    void* more = std::realloc(items, sizeof(ValueCell*) * grown);
    // A failed realloc leaves the old array valid, so items, count and capacity remain as they
    // were.
    if (more == nullptr) return false;
    items = static_cast<ValueCell**>(more);
    capacity = grown;
  }
  items[count++] = item;
  return true;
}

// The cells and the bytes of their texts in the set's pool, so that the
// set outlives the rows and literals its items came from.
ValueCell* InListSet::CopyItem(const ValueCell* cells, uint8_t count) {
  auto* copy = static_cast<ValueCell*>(pool_.Alloc(sizeof(ValueCell) * count));
  if (copy == nullptr) return nullptr;
  return CopyCellsWithText(pool_, cells, count, copy) ? copy : nullptr;
}

int32_t InListSet::Add(const ValueCell* cells, uint8_t count) {
  if (count == 0 || count > kMaxCells) return kFieldNumberError;
  if (cells_ == 0) {
    cells_ = count;
    for (uint8_t i = 0; i < count; ++i) classes_[i] = 0;
  }
  if (count != cells_) return kFieldNumberError;
  if (HasNullCell(cells, count)) {
    ValueCell* copy = CopyItem(cells, count);
    return copy != nullptr && Append(null_items_, null_count_, null_capacity_, copy) ? kOk : kOutOfMemory;
  }
  uint8_t found = kAnswerFalse;
  // An equal item that is not hashable, such as '1' after 1, goes on to be added as usual: it
  // turns its column to kMixedClass, and later probes then scan.
  if (Find(cells, count, found) == kOk && found == kAnswerTrue && Hashable(cells)) {
    // Equal to an earlier item under the collation ('x', 'X', 'x '): not
    // hashed again, but kept for a probe that tells them apart (a JSON
    // string compares by its bytes).
    ValueCell* copy = CopyItem(cells, count);
    return copy != nullptr && Append(equal_items_, equal_count_, equal_capacity_, copy) ? kOk : kOutOfMemory;
  }
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t type_class = InSetTypeClass(cells[i]);
    // A number and then a text take the column from 0 to 1 to 0xFF; a later number differs from
    // 0xFF, so the column stays mixed.
    if (classes_[i] == 0) classes_[i] = type_class;
    if (classes_[i] != type_class) classes_[i] = kMixedClass;
  }
  if (count == 1 && IsPlainInteger(cells[0])) {
    if (integer_items_ && !integers_.Insert(PlainIntegerOf(cells[0]))) return kOutOfMemory;
  } else {
    // Stays off until the next Start, because integers_ no longer holds every hashed item and a
    // miss there would prove nothing.
    integer_items_ = false;
  }
  ValueCell* copy = CopyItem(cells, count);
  if (copy == nullptr || !Append(items_, item_count_, item_capacity_, copy)) return kOutOfMemory;
  const int32_t inserted = map_.Insert(copy, count, copy);
  if (inserted == kOk) return kOk;
  return inserted == kOutOfMemory ? kOutOfMemory : kHashObjectNotInitialized;
}

// Hashing finds an item only where equal values hash equally: every probe
// cell of the one class its column's items share.
bool InListSet::Hashable(const ValueCell* probe) const {
  for (uint8_t i = 0; i < cells_; ++i) {
    if (IsNullish(probe[i]) || classes_[i] == kMixedClass || classes_[i] == kJsonClass ||
        classes_[i] != InSetTypeClass(probe[i]) || probe[i].IsJsonScalar()) {
      return false;
    }
  }
  return true;
}

uint8_t InListSet::Scan(ValueCell* const* items, uint32_t count, const ValueCell* probe, bool& unknown) const {
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t answer = CompareRowTruth(20, probe, items[k], cells_, TextOrder::kCollation);
    if (answer == kAnswerTrue) return kAnswerTrue;
    // `unknown` is only ever raised here, so it carries over from one array to the next.
    if (answer != kAnswerFalse) unknown = true;
  }
  return kAnswerFalse;
}

int32_t InListSet::Find(const ValueCell* probe, uint8_t count, uint8_t& answer) const {
  answer = kAnswerFalse;
  // An empty set answers false even for a NULL probe or one of another width.
  if (item_count_ + null_count_ == 0) return kOk;
  if (count != cells_) return kFieldNumberError;
  bool unknown = false;
  // A plain integer that is not found skips the scan but still meets the NULL items: 5 IN (1, 2,
  // NULL) misses in integers_, compares as unknown with NULL and ends as kAnswerUnknown.
  if (integer_items_ && item_count_ > 0 && count == 1 && IsPlainInteger(probe[0])) {
    if (integers_.Contains(PlainIntegerOf(probe[0]))) {
      answer = kAnswerTrue;
      return kOk;
    }
  } else if (Hashable(probe)) {
    uint64_t hash = 0;
    const uint32_t bucket = map_.HashKey(probe, count, &hash);
    for (const CHashMap::Entry* e = map_.FirstInBucket(bucket); e != nullptr; e = e->next) {
      if (e->hash != hash) continue;
      const auto* row = static_cast<const ValueCell*>(e->value);
      // Different keys can share a hash, so the comparison decides.
      if (CompareRowTruth(20, probe, row, cells_, TextOrder::kCollation) == kAnswerTrue) {
        answer = kAnswerTrue;
        return kOk;
      }
    }
  } else if (Scan(items_, item_count_, probe, unknown) == kAnswerTrue ||
             Scan(equal_items_, equal_count_, probe, unknown) == kAnswerTrue) {
    answer = kAnswerTrue;
    return kOk;
  }
  if (Scan(null_items_, null_count_, probe, unknown) == kAnswerTrue) {
    answer = kAnswerTrue;
    return kOk;
  }
  answer = unknown ? kAnswerUnknown : kAnswerFalse;
  return kOk;
}

}  // namespace trelun
