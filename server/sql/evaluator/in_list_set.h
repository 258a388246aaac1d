#pragma once
// The hash set behind IN and NOT IN: one key per distinct item (a row
// constructor gives several cells), built once, then probed once per row.
//
// The set answers as SQL's three-valued OR of = over its items: found (1),
// not found (0), or unknown (2) when no item matched but one might have:
// a NULL probe cell, or an item with NULL cells none of whose other cells
// differs from the probe. Items with NULL cells are therefore kept apart
// from the hashed ones. A probe whose cells are of another type class than
// the set's items (text against numbers) is compared through the
// predicates item by item, not hashed, so '2' IN (1, 2) finds 2; so is a
// number or string read at a JSON path, which compares as JSON.
#include <cstdint>

#include "core/maps/hash_map.h"
#include "core/memory/arena_pool.h"
#include "core/session/owned_object.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/integer_probe_set.h"

namespace trelun {

struct InListSet final : OwnedObject {
  InListSet() = default;
  ~InListSet() override;
  InListSet(const InListSet&) = delete;
  InListSet& operator=(const InListSet&) = delete;

  // Empties the set for `expected` items (keeps its blocks). kOk or
  // kOutOfMemory.
  [[nodiscard]] int32_t Start(uint32_t expected);
  // Adds one item of `count` cells; its text is copied into the set.
  // kOk; kOutOfMemory; 1532 when the count differs from the first item's.
  [[nodiscard]] int32_t Add(const ValueCell* cells, uint8_t count);
  // 1 found, 0 not found, 2 unknown; 1532 in `code` for a probe of another
  // cell count than the items'.
  [[nodiscard]] int32_t Find(const ValueCell* probe, uint8_t count, uint8_t& answer) const;

  uint32_t ItemCount() const { return item_count_; }
  // Every item, those with NULL cells last: `index` below ItemCount() plus
  // the NULL items' count; null past the end. CellCount() cells each.
  const ValueCell* ItemAt(uint32_t index) const {
    if (index < item_count_) return items_[index];
    return index - item_count_ < null_count_ ? null_items_[index - item_count_] : nullptr;
  }
  uint32_t AllItemCount() const { return item_count_ + null_count_; }
  // The items left out of the hash as equal under their collation to an
  // earlier one ('X' after 'x'): `index` below EqualItemCount().
  const ValueCell* EqualItemAt(uint32_t index) const { return index < equal_count_ ? equal_items_[index] : nullptr; }
  uint32_t EqualItemCount() const { return equal_count_; }
  uint8_t CellCount() const { return cells_; }
  bool HoldsNullItems() const { return null_count_ > 0; }

  // The IN-list record the set was built from while it stays valid for
  // reuse (its items are constants), 0 otherwise.
  uint32_t source_record = 0;

 private:
  static constexpr uint8_t kMixedClass = 0xFF;
  static constexpr uint8_t kMaxCells = 64;

  [[nodiscard]] bool Append(ValueCell**& items, uint32_t& count, uint32_t& capacity, ValueCell* item);
  ValueCell* CopyItem(const ValueCell* cells, uint8_t count);
  bool Hashable(const ValueCell* probe) const;
  uint8_t Scan(ValueCell* const* items, uint32_t count, const ValueCell* probe, bool& unknown) const;

  CTrelunBufferPool pool_{0x10000};
  CHashMap map_;
  uint8_t cells_ = 0;
  uint8_t classes_[kMaxCells] = {};
  ValueCell** items_ = nullptr;  // hashed items (no NULL cell)
  uint32_t item_count_ = 0;
  uint32_t item_capacity_ = 0;
  ValueCell** null_items_ = nullptr;  // items with a NULL cell
  uint32_t null_count_ = 0;
  uint32_t null_capacity_ = 0;
  // Items equal under their collation to an earlier hashed one ('X' after
  // 'x'): only a probe compared item by item meets them, a JSON string
  // read at a path, which compares by its bytes.
  ValueCell** equal_items_ = nullptr;
  uint32_t equal_count_ = 0;
  uint32_t equal_capacity_ = 0;
  // While every hashed item is one plain integer, their numbers, which a
  // plain integer probe looks up directly.
  IntegerProbeSet integers_;
  bool integer_items_ = true;
};

// The type class of a cell for IN sets: numbers, texts and binary strings
// each form one class, JSON values another (a text marked as JSON, which
// compares as JSON, never by its bytes); any other type is its own.
uint8_t InSetTypeClass(const ValueCell& cell);

}  // namespace trelun
