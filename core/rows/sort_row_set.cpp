#include "core/rows/sort_row_set.h"

#include <algorithm>
#include <new>

#include "core/common/dcheck.h"
#include "core/rows/cell_order.h"
#include "core/rows/order_prefix.h"
#include "core/rows/table_growth.h"

namespace trelun {

namespace {

constexpr uint32_t kMinPageEntries = 3;
constexpr uint32_t kMaxPageEntries = 65535;

bool IsMarking(SortInsertMode mode) {
  return mode == SortInsertMode::kMarkMatch || mode == SortInsertMode::kMarkMatchForMissing;
}

int32_t Directed(int32_t order, uint8_t direction) {
  return direction == CSortRowSet::kAscending ? order : -order;
}

bool Decides(uint8_t direction) {
  return direction == CSortRowSet::kAscending || direction == CSortRowSet::kDescending;
}

}  // namespace

CSortRowSet::~CSortRowSet() {
  if (owns_pool_) delete pool_;
}

int32_t CSortRowSet::Configure(uint32_t page_size, uint32_t stored_keys) {
  uint32_t entry_size = sizeof(SortEntry) + stored_keys * 8;
  if (by_pointer_) entry_size = std::max<uint32_t>(entry_size, sizeof(SortEntry) + sizeof(void*));
  const uint32_t leaves = page_size / entry_size;
  const uint32_t inners = page_size / kInnerEntrySize;
  if (leaves < kMinPageEntries || leaves > kMaxPageEntries || inners > kMaxPageEntries) return kBadArgument;
  page_size_ = page_size;
  stored_keys_ = stored_keys;
  leaf_entry_size_ = entry_size;
  leaf_capacity_ = leaves;
  inner_capacity_ = inners;
  return kOk;
}

void CSortRowSet::ResetPageTable(uint8_t* first_page, uint64_t* first_prefixes) {
  std::memset(static_cast<void*>(inline_pages_), 0, sizeof inline_pages_);
  pages_ = inline_pages_;
  page_capacity_ = kInlinePages;
  pages_[1] = {kLeafPage, 0, 0, 0, first_page};
  prefixes_.Reset(first_prefixes);
  prefixes_wanted_ = first_prefixes != nullptr;
  page_count_ = 2;
  root_ = 1;
  last_leaf_ = 1;
  read_page_ = 0;
  read_position_ = 0;
  count_ = 0;
  removed_any_ = false;
  unordered_ = false;
  collecting_ = false;
  prefix_search_ = true;
  prefix_rule_ = {};
  last_pool_page_ = nullptr;
}

int32_t CSortRowSet::Init(const Layout& layout) {
  TRELUN_DCHECK(layout.key_columns >= 0);
  TRELUN_DCHECK(layout.key_columns == 0 || layout.order != nullptr);
  TRELUN_DCHECK(layout.release_count >= 0);
  TRELUN_DCHECK(reinterpret_cast<uintptr_t>(layout.first_page) % 8 == 0);
  if (const int32_t code = Configure(layout.page_size, layout.stored_keys); code != kOk) return code;
  if (owns_pool_ && layout.pool != pool_) {
    delete pool_;
    owns_pool_ = false;
  }
  pool_ = layout.pool;
  key_columns_ = layout.key_columns;
  order_ = layout.order;
  column_map_ = layout.column_map;
  release_marker_ = layout.release_marker;
  release_count_ = layout.release_count;
  row_kind_ = kRowCells;
  ResetPageTable(layout.first_page, nullptr);
  pooled_first_page_ = nullptr;
  return kOk;
}

int32_t CSortRowSet::InitPlain(CTrelunBufferPool* pool, int32_t key_columns, const uint8_t* order,
                               const uint8_t* column_map, const void* release_marker, int32_t release_count) {
  by_pointer_ = false;
  return Init({.pool = pool,
               .key_columns = key_columns,
               .order = order,
               .column_map = column_map,
               .release_marker = release_marker,
               .release_count = release_count});
}

int32_t CSortRowSet::SetLayout(uint8_t* first_page, uint32_t page_size, uint32_t stored_keys) {
  TRELUN_DCHECK(reinterpret_cast<uintptr_t>(first_page) % 8 == 0);
  if (count_ != 0) return kBadArgument;
  if (const int32_t code = Configure(page_size, stored_keys); code != kOk) return code;
  ResetPageTable(first_page, nullptr);
  pooled_first_page_ = nullptr;
  return kOk;
}

void CSortRowSet::SetRowKind(uint8_t kind) {
  TRELUN_DCHECK(kind == kRowCells || kind == kRowGroups);
  TRELUN_DCHECK(count_ == 0);
  row_kind_ = kind;
}

int32_t CSortRowSet::SetByPointer(bool on) {
  if (count_ != 0) return kBadArgument;
  by_pointer_ = on;
  // The entry size, and so the capacity the prefix arrays were made for, may
  // change: pages go without until they split.
  prefixes_.Reset(nullptr);
  return Configure(page_size_, stored_keys_);
}

// ---- Comparison ----

int32_t CSortRowSet::CompareCells(const ValueCell* probe, const ValueCell* row, bool probe_is_key) const {
  for (int32_t i = 0; i < key_columns_; ++i) {
    if (!Decides(order_[i])) continue;
    const int32_t j = column_map_ != nullptr ? column_map_[i] : i;
    const int32_t order = CompareCellOrder(probe[probe_is_key ? i : j], row[j]);
    if (order != 0) return Directed(order, order_[i]);
  }
  return 0;
}

int32_t CSortRowSet::CompareGroups(const RowColumnGroup* probe, const RowColumnGroup* row,
                                   bool probe_is_key) const {
  if (!probe_is_key && probe == row) return 0;
  for (int32_t i = 0; i < key_columns_; ++i) {
    if (!Decides(order_[i])) continue;
    const int32_t j = column_map_ != nullptr ? column_map_[i] : i;
    const RowColumnGroup& group = row[j];
    if (probe_is_key) {
      const auto* key = reinterpret_cast<const ValueCell*>(probe);
      for (int32_t k = 0; k < group.count; ++k) {
        const int32_t order = CompareCellOrder(key[i], group.cells[k]);
        if (order != 0) return Directed(order, order_[i]);
      }
      continue;
    }
    const RowColumnGroup& mine = probe[j];
    const int32_t cells = std::min({probe[0].count, mine.count, group.count});
    for (int32_t k = 0; k < cells; ++k) {
      const int32_t order = CompareCellOrder(mine.cells[k], group.cells[k]);
      if (order != 0) return Directed(order, order_[i]);
    }
  }
  return 0;
}

// The cell of the first sort column that decides, which the order prefix is
// made of; rows of column groups have none.
const ValueCell* CSortRowSet::FirstSortCell(const void* row, bool is_key, bool* descending) const {
  if (row == nullptr || row_kind_ != kRowCells) return nullptr;
  for (int32_t i = 0; i < key_columns_; ++i) {
    if (!Decides(order_[i])) continue;
    const int32_t j = is_key || column_map_ == nullptr ? i : column_map_[i];
    *descending = order_[i] == kDescending;
    return static_cast<const ValueCell*>(row) + j;
  }
  return nullptr;
}

uint64_t CSortRowSet::OrderPrefix(const void* row, bool is_key) const {
  bool descending = false;
  const ValueCell* cell = FirstSortCell(row, is_key, &descending);
  return cell != nullptr ? prefix_rule_.Of(*cell, descending) : kNoOrderPrefix;
}

// The first row whose sort cell has a key of its own fixes the kind of keys
// of the set. Rows before it had keys only for NULLs, which every rule gives
// the same key.
void CSortRowSet::ChoosePrefixRule(const void* row) {
  bool descending = false;
  if (const ValueCell* cell = FirstSortCell(row, false, &descending); cell != nullptr) {
    prefix_rule_ = OrderPrefixRule::For(*cell);
  }
}

int32_t CSortRowSet::Compare(const void* probe, const void* row, bool probe_is_key) const {
  if (row_kind_ == kRowCells) {
    if (row == nullptr) return -1;
    return CompareCells(static_cast<const ValueCell*>(probe), static_cast<const ValueCell*>(row), probe_is_key);
  }
  if (row_kind_ == kRowGroups) {
    if (row == nullptr) return -1;
    return CompareGroups(static_cast<const RowColumnGroup*>(probe), static_cast<const RowColumnGroup*>(row),
                         probe_is_key);
  }
  return 0;
}

// ---- Pages ----

void* CSortRowSet::Separator(const SortPage& page, uint32_t i) {
  void* separator;
  std::memcpy(&separator, page.memory + size_t{i} * kInnerEntrySize, sizeof separator);
  return separator;
}

uint32_t CSortRowSet::Child(const SortPage& page, uint32_t i) {
  uint32_t child;
  std::memcpy(&child, page.memory + size_t{i} * kInnerEntrySize + sizeof(void*), sizeof child);
  return child;
}

void CSortRowSet::SetInnerEntry(uint32_t page_number, uint32_t i, void* separator, uint32_t child) {
  uint8_t* at = pages_[page_number].memory + size_t{i} * kInnerEntrySize;
  std::memcpy(at, &separator, sizeof separator);
  std::memcpy(at + sizeof separator, &child, sizeof child);
  if (uint64_t* prefixes = prefixes_.Of(page_number); prefixes != nullptr) prefixes[i] = OrderPrefix(separator, false);
}

// Gives a page its prefix array, its entries' prefixes copied from `source`
// or, without one, taken from their rows. Without memory the page simply
// goes without.
void CSortRowSet::AttachPrefixes(uint32_t page_number, const uint64_t* source) {
  const SortPage& page = pages_[page_number];
  if (!prefixes_wanted_ || pool_ == nullptr || !prefixes_.Attach(*pool_, page_number, Capacity(page))) return;
  uint64_t* prefixes = prefixes_.Of(page_number);
  if (source != nullptr) {
    std::memcpy(prefixes, source, size_t{page.count} * sizeof(uint64_t));
    return;
  }
  for (uint32_t i = 0; i < page.count; ++i) {
    prefixes[i] = OrderPrefix(page.kind == kInnerPage ? Separator(page, i) : LeafEntry(page, i)->row, false);
  }
}

// Moves `count` prefixes of a page from position `from` to `to`, as its
// entries moved.
void CSortRowSet::MovePrefixes(uint32_t page_number, uint32_t to, uint32_t from, uint32_t count) {
  if (uint64_t* prefixes = prefixes_.Of(page_number); prefixes != nullptr) {
    std::memmove(prefixes + to, prefixes + from, size_t{count} * sizeof(uint64_t));
  }
}

void* CSortRowSet::LargestRow(const SortPage& page) const {
  if (page.count == 0) return nullptr;
  return page.kind == kInnerPage ? Separator(page, page.count - 1u) : LeafEntry(page, page.count - 1u)->row;
}

uint32_t CSortRowSet::EntrySize(const SortPage& page) const {
  return page.kind == kInnerPage ? kInnerEntrySize : leaf_entry_size_;
}

uint32_t CSortRowSet::Capacity(const SortPage& page) const {
  return page.kind == kInnerPage ? inner_capacity_ : leaf_capacity_;
}

int32_t CSortRowSet::AddPage(uint8_t kind, uint32_t* number) {
  if (pool_ == nullptr) return kOutOfMemory;
  if (page_count_ == page_capacity_ &&
      !GrowDescriptorTable(*pool_, pages_, page_capacity_, page_count_, inline_pages_)) {
    return kOutOfMemory;
  }
  auto* memory = static_cast<uint8_t*>(pool_->Alloc(page_size_));
  if (memory == nullptr) return kOutOfMemory;
  pages_[page_count_] = {kind, 0, 0, 0, memory};
  last_pool_page_ = memory;
  *number = page_count_++;
  return kOk;
}

// Without a pool of the owner's the set makes its own.
int32_t CSortRowSet::EnsurePool() {
  if (pool_ != nullptr) return kOk;
  pool_ = new (std::nothrow) CTrelunBufferPool(kOwnPoolBlockSize);
  if (pool_ == nullptr) return kOutOfMemory;
  owns_pool_ = true;
  return kOk;
}

int32_t CSortRowSet::EnsureRootMemory() {
  if (pages_[root_].memory != nullptr) return kOk;
  if (const int32_t code = EnsurePool(); code != kOk) return code;
  pages_[root_].memory = static_cast<uint8_t*>(pool_->Alloc(page_size_));
  if (pages_[root_].memory == nullptr) return kOutOfMemory;
  last_pool_page_ = pages_[root_].memory;
  if (root_ == 1) pooled_first_page_ = pages_[root_].memory;
  AttachPrefixes(root_, nullptr);
  return kOk;
}

void CSortRowSet::FindPosition(uint32_t page_number, const Probe& probe, uint32_t* position, bool* found) const {
  const SortPage& page = pages_[page_number];
  const uint64_t* prefixes = prefixes_.Of(page_number);
  *found = false;
  *position = 0;
  if (page.count == 0) return;
  int64_t low = 0;
  int64_t high = page.count - 1;
  if (prefixes != nullptr && prefix_search_ && probe.prefix != kNoOrderPrefix) {
    // The prefixes place the probe among the entries that share its prefix;
    // only their rows are left to compare.
    const PrefixRange range = EqualPrefixRange(prefixes, page.count, probe.prefix);
    low = range.first;
    high = int64_t{range.end} - 1;
  }
  if (page.kind == kInnerPage) {
    // The first child whose largest row the probe does not exceed; beyond
    // every separator, the last child.
    while (low <= high) {
      const int64_t mid = (low + high) / 2;
      if (CompareEntry(page, prefixes, static_cast<uint32_t>(mid), probe) > 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    *position = static_cast<uint32_t>(std::min<int64_t>(low, page.count - 1));
    return;
  }
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    const int32_t order = CompareEntry(page, prefixes, static_cast<uint32_t>(mid), probe);
    if (order == 0) {
      *position = static_cast<uint32_t>(mid);
      *found = true;
      return;
    }
    if (order > 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  *position = static_cast<uint32_t>(low);
}

// ---- Insertion ----

// Makes room for one entry at `position` of a page, splitting the page when
// it is full: the rightmost page (where ascending input arrives) keeps 7/8
// of its entries, any other a quarter. Reports where the new entry goes and
// the page split off (0 for none).
int32_t CSortRowSet::OpenSlot(uint32_t page_number, uint32_t position, uint32_t* slot_page,
                              uint32_t* slot_position, uint32_t* split_page) {
  *split_page = 0;
  *slot_page = page_number;
  *slot_position = position;
  if (pages_[page_number].count >= Capacity(pages_[page_number])) {
    const uint32_t n = pages_[page_number].count;
    if (prefixes_.Of(page_number) == nullptr) AttachPrefixes(page_number, nullptr);
    uint32_t keep = pages_[page_number].next == 0 ? n - (n + 1) / 8 : (n + 1) / 4;
    keep = std::clamp<uint32_t>(keep, 1, n - 1);
    uint32_t added = 0;
    if (const int32_t code = AddPage(pages_[page_number].kind, &added); code != kOk) return code;
    SortPage& full = pages_[page_number];  // the table may have moved
    SortPage& right = pages_[added];
    const uint32_t size = EntrySize(full);
    std::memcpy(right.memory, full.memory + size_t{keep} * size, size_t{n - keep} * size);
    std::memset(full.memory + size_t{keep} * size, 0, size_t{n - keep} * size);
    right.count = static_cast<uint16_t>(n - keep);
    full.count = static_cast<uint16_t>(keep);
    right.next = full.next;
    full.next = added;
    const uint64_t* full_prefixes = prefixes_.Of(page_number);
    AttachPrefixes(added, full_prefixes != nullptr ? full_prefixes + keep : nullptr);
    if (full.kind == kLeafPage && last_leaf_ == page_number) last_leaf_ = added;
    *split_page = added;
    if (position >= keep) {
      *slot_page = added;
      *slot_position = position - keep;
    }
  }
  SortPage& target = pages_[*slot_page];
  const uint32_t size = EntrySize(target);
  uint8_t* at = target.memory + size_t{*slot_position} * size;
  std::memmove(at + size, at, size_t{target.count - *slot_position} * size);
  MovePrefixes(*slot_page, *slot_position + 1, *slot_position, target.count - *slot_position);
  ++target.count;
  return kOk;
}

SortEntry* CSortRowSet::WriteEntry(uint32_t page_number, uint32_t position, const InsertRequest& insert) {
  const SortInsertRequest& request = insert.request;
  SortEntry* entry = LeafEntry(pages_[page_number], position);
  std::memset(static_cast<void*>(entry), 0, leaf_entry_size_);
  entry->row = request.row;
  if (request.mode == SortInsertMode::kCounting) entry->SetEqualCount(1);
  if (by_pointer_) {
    std::memcpy(entry->Keys(), &request.key_values, sizeof request.key_values);
  } else if (request.key_values != nullptr) {
    std::memcpy(entry->Keys(), request.key_values, size_t{std::min(request.key_value_count, stored_keys_)} * 8);
  }
  if (uint64_t* prefixes = prefixes_.Of(page_number); prefixes != nullptr) prefixes[position] = insert.prefix;
  ++count_;
  return entry;
}

void CSortRowSet::ApplyToEqual(SortEntry* equal, SortInsertMode mode) {
  if (IsMarking(mode)) SetMark(equal->row);
  if (mode == SortInsertMode::kCounting) equal->SetEqualCount(equal->EqualCount() + 1);
}

bool CSortRowSet::TryFastPath(const InsertRequest& insert, bool* found, SortEntry** entry) {
  if (pages_[root_].memory == nullptr || last_leaf_ == 0) return false;
  const SortPage& leaf = pages_[last_leaf_];
  if (leaf.count >= leaf_capacity_) return false;
  const SortInsertMode mode = insert.request.mode;
  if (mode == SortInsertMode::kAppend || insert.request.row == nullptr) {
    // Null rows go to the end unordered, as InsertInto puts them; a marking
    // mode has nothing to mark with one.
    if (IsMarking(mode)) return true;
  } else {
    if (leaf.count == 0) return false;
    const int32_t order = CompareEntry(leaf, prefixes_.Of(last_leaf_), leaf.count - 1u, ProbeOf(insert));
    if (order < 0) return false;
    SortEntry* last = LeafEntry(leaf, leaf.count - 1u);
    if (order == 0 && mode != SortInsertMode::kOrdered) {
      *found = true;
      *entry = last;
      ApplyToEqual(last, mode);
      return true;
    }
    // Above every held row (or equal in ordered mode, kept after it).
    if (IsMarking(mode)) return true;
  }
  const uint32_t position = leaf.count;
  ++pages_[last_leaf_].count;
  *entry = WriteEntry(last_leaf_, position, insert);
  return true;
}

int32_t CSortRowSet::InsertInto(uint32_t page_number, const InsertRequest& insert, bool* found, SortEntry** entry,
                                uint32_t* split_page) {
  *split_page = 0;
  if (page_number == 0 || page_number >= page_count_) return kOutOfBounds;
  const SortInsertMode mode = insert.request.mode;
  const bool at_end = mode == SortInsertMode::kAppend || insert.request.row == nullptr;
  if (pages_[page_number].kind == kInnerPage) {
    const SortPage& inner = pages_[page_number];
    // Inner pages are made with two entries and never lose one.
    TRELUN_DCHECK(inner.count > 0);
    if (inner.count == 0) return kEmptyInnerPage;
    uint32_t position = inner.count - 1u;
    bool unused = false;
    if (!at_end) FindPosition(page_number, ProbeOf(insert), &position, &unused);
    const uint32_t child = Child(inner, position);
    PrefetchPrefixes(child);
    void* const old_separator = Separator(inner, position);
    uint32_t child_split = 0;
    if (const int32_t code = InsertInto(child, insert, found, entry, &child_split);
        code != kOk || child_split == 0) {
      return code;
    }
    // The child's entry now routes to its left part; its right part follows.
    SetInnerEntry(page_number, position, LargestRow(pages_[child]), child);
    uint32_t slot_page = 0;
    uint32_t slot_position = 0;
    if (const int32_t code = OpenSlot(page_number, position + 1, &slot_page, &slot_position, split_page);
        code != kOk) {
      return code;
    }
    SetInnerEntry(slot_page, slot_position, old_separator, child_split);
    return kOk;
  }
  uint32_t position = pages_[page_number].count;
  bool equal = false;
  if (!at_end) FindPosition(page_number, ProbeOf(insert), &position, &equal);
  if (equal && mode != SortInsertMode::kOrdered && mode != SortInsertMode::kAppend) {
    *found = true;
    *entry = LeafEntry(pages_[page_number], position);
    ApplyToEqual(*entry, mode);
    return kOk;
  }
  if (IsMarking(mode)) return kOk;
  uint32_t slot_page = 0;
  uint32_t slot_position = 0;
  if (const int32_t code = OpenSlot(page_number, position, &slot_page, &slot_position, split_page); code != kOk) {
    return code;
  }
  *entry = WriteEntry(slot_page, slot_position, insert);
  return kOk;
}

int32_t CSortRowSet::Insert(const SortInsertRequest& request, bool* found, SortEntry** entry) {
  TRELUN_DCHECK(found != nullptr && entry != nullptr);
  TRELUN_DCHECK(PoolHoldsPages());
  *found = false;
  *entry = nullptr;
  if (prefix_rule_.kind == OrderPrefixRule::Kind::kUndecided) ChoosePrefixRule(request.row);
  const InsertRequest insert{request, OrderPrefix(request.row, false)};
  if (insert.prefix != kNoOrderPrefix) prefixes_wanted_ = true;
  if (request.mode == SortInsertMode::kAppend || request.row == nullptr) unordered_ = true;
  // Prefix arrays with a hole, or out of order, cannot be halved.
  if (insert.prefix == kNoOrderPrefix || unordered_) prefix_search_ = false;
  const bool ordered = request.mode == SortInsertMode::kOrdered && request.row != nullptr;
  if (collecting_) {
    if (ordered && static_cast<uint32_t>(count_) < RunRowLimit()) return AppendToRun(insert, entry);
    if (const int32_t code = Settle(); code != kOk) return code;
  }
  if (TryFastPath(insert, found, entry)) return kOk;
  if (ordered && StartsRun(insert)) {
    collecting_ = true;
    return AppendToRun(insert, entry);
  }
  if (const int32_t memory = EnsureRootMemory(); memory != kOk) return memory;
  uint32_t split = 0;
  if (const int32_t code = InsertInto(root_, insert, found, entry, &split); code != kOk || split == 0) return code;
  // The root split: a new root over the two halves.
  uint32_t new_root = 0;
  if (const int32_t added = AddPage(kInnerPage, &new_root); added != kOk) return added;
  AttachPrefixes(new_root, nullptr);
  SetInnerEntry(new_root, 0, LargestRow(pages_[root_]), root_);
  SetInnerEntry(new_root, 1, LargestRow(pages_[split]), split);
  pages_[new_root].count = 2;
  root_ = new_root;
  return kOk;
}

// ---- Marks ----

const ValueCell* CSortRowSet::FirstCell(const void* row) const {
  if (row == nullptr) return nullptr;
  if (row_kind_ == kRowGroups) {
    const auto* groups = static_cast<const RowColumnGroup*>(row);
    return groups[0].count > 0 ? groups[0].cells : nullptr;
  }
  return static_cast<const ValueCell*>(row);
}

void CSortRowSet::SetMark(void* row) const {
  if (const ValueCell* cell = FirstCell(row); cell != nullptr) const_cast<ValueCell*>(cell)->average_mark = 1;
}

bool CSortRowSet::IsMarked(const void* row) const {
  const ValueCell* cell = FirstCell(row);
  return cell != nullptr && cell->average_mark == 1;
}

}  // namespace trelun
