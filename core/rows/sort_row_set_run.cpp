// The run of a sorted row set: ordered inserts that arrive in arbitrary
// order are collected in leaves as they come and sorted once, in place, when
// the order is next read (see sort_row_set.h).
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/rows/prefix_radix_sort.h"
#include "core/rows/sort_row_set.h"

namespace trelun {

// A collected row's sort key: its order prefix and its slot, the place it
// came to in the run: its leaf less one in the high bits, its place in the
// leaf in the low `run_slot_bits_` (so slots keep the order of arrival and
// find their entry without a division).
struct CSortRowSet::RunKey {
  uint64_t prefix;
  uint32_t slot;
  uint32_t unused;
};

// A run starts in a set of one leaf and no other page, at the first row that
// falls strictly between the leaf's smallest and largest: rows at either end
// cost little where they are, and ascending or descending input keeps the
// pages its inserts make.
bool CSortRowSet::StartsRun(const InsertRequest& insert) const {
  if (collecting_ || unordered_ || root_ != 1 || page_count_ != 2) return false;
  const SortPage& leaf = pages_[1];
  if (leaf.count < 2) return false;
  const uint64_t* prefixes = prefixes_.Of(1);
  const Probe probe = ProbeOf(insert);
  return CompareEntry(leaf, prefixes, 0, probe) > 0 && CompareEntry(leaf, prefixes, leaf.count - 1u, probe) < 0;
}

int32_t CSortRowSet::AppendToRun(const InsertRequest& insert, SortEntry** entry) {
  TRELUN_DCHECK(collecting_ && last_leaf_ == page_count_ - 1);
  if (pages_[last_leaf_].count >= leaf_capacity_) {
    uint32_t added = 0;
    if (const int32_t code = AddPage(kLeafPage, &added); code != kOk) return code;
    pages_[last_leaf_].next = added;
    last_leaf_ = added;
    AttachPrefixes(added, nullptr);
  }
  const uint32_t position = pages_[last_leaf_].count++;
  *entry = WriteEntry(last_leaf_, position, insert);
  return kOk;
}

uint8_t* CSortRowSet::RunEntry(uint32_t slot) const {
  return pages_[1 + slot / leaf_capacity_].memory + size_t{slot % leaf_capacity_} * leaf_entry_size_;
}

uint8_t* CSortRowSet::KeyEntry(uint32_t key_slot) const {
  const uint32_t place = key_slot & ((1u << run_slot_bits_) - 1);
  return pages_[1 + (key_slot >> run_slot_bits_)].memory + size_t{place} * leaf_entry_size_;
}

// By prefix where the prefixes decide, else by the rows, else by arrival:
// equal rows keep the order they came in.
bool CSortRowSet::RunKeyLess(const RunKey& a, const RunKey& b) const {
  if (const int32_t order = CompareOrderPrefixes(a.prefix, b.prefix); order != 0) return order < 0;
  const auto* x = reinterpret_cast<const SortEntry*>(KeyEntry(a.slot));
  const auto* y = reinterpret_cast<const SortEntry*>(KeyEntry(b.slot));
  if (const int32_t order = Compare(x->row, y->row, false); order != 0) return order < 0;
  return a.slot < b.slot;
}

// The inner pages a tree over `leaves` leaves needs, every page full.
uint32_t CSortRowSet::InnerPagesOver(uint32_t leaves, uint32_t inner_capacity) {
  uint32_t pages = 0;
  for (uint32_t level = leaves; level > 1;) {
    level = (level + inner_capacity - 1) / inner_capacity;
    pages += level;
  }
  return pages;
}

// The bytes Settle takes per row: a sort key, and later the row's entry in
// the same place.
uint32_t CSortRowSet::RunStride() const { return std::max<uint32_t>(sizeof(RunKey), leaf_entry_size_); }

uint32_t CSortRowSet::RunRowLimit() const {
  return std::min<uint32_t>(kMaxRunRows, CTrelunBufferPool::kMaxRequest / RunStride());
}

// Puts the collected entries in the order of the sorted `keys`: each is
// copied to its place in the area the keys take (`RunStride` bytes a row),
// then the area back into the leaves, whose prefix arrays meanwhile take the
// sorted prefixes (a leaf made before prefixes were wanted gets its array
// now, or goes without). Going from the last key down, an entry written at
// row k covers only keys from k on, which are used by then; and the loads of
// scattered entries do not wait on each other, as they would following the
// permutation's cycles.
void CSortRowSet::PlaceRun(RunKey* keys, uint32_t rows) {
  // Entries of a key's size (a row and its payload, no stored keys) are
  // copied by a fixed-size move the compiler inlines.
  if (leaf_entry_size_ == sizeof(RunKey)) {
    GatherRun<sizeof(RunKey)>(keys, rows);
  } else {
    GatherRun<0>(keys, rows);
  }
  // The area holds the entries in order, a stride apart: each leaf's part
  // goes back in one piece where the stride is the entry's size.
  const auto* area = reinterpret_cast<const uint8_t*>(keys);
  const uint32_t stride = RunStride();
  for (uint32_t first = 0; first < rows; first += leaf_capacity_) {
    const uint32_t count = std::min(leaf_capacity_, rows - first);
    if (stride == leaf_entry_size_) {
      std::memcpy(RunEntry(first), area + size_t{first} * stride, size_t{count} * stride);
      continue;
    }
    for (uint32_t k = first; k < first + count; ++k) {
      std::memcpy(RunEntry(k), area + size_t{k} * stride, leaf_entry_size_);
    }
  }
}

template <uint32_t kEntrySize>
void CSortRowSet::GatherRun(RunKey* keys, uint32_t rows) {
  auto* area = reinterpret_cast<uint8_t*>(keys);
  const uint32_t stride = kEntrySize != 0 ? kEntrySize : RunStride();
  const uint32_t size = kEntrySize != 0 ? kEntrySize : leaf_entry_size_;
  // The entries are scattered: each is asked for a few rows ahead of its
  // copy, so that the loads overlap.
  constexpr uint32_t kAhead = 16;
  uint64_t* prefixes = nullptr;
  uint32_t leaf = 1 + (rows - 1) / leaf_capacity_;
  uint32_t place = (rows - 1) % leaf_capacity_;
  prefixes = RunPrefixes(leaf);
  for (uint32_t k = rows; k-- > 0;) {
    if (k >= kAhead) __builtin_prefetch(KeyEntry(keys[k - kAhead].slot));
    const RunKey key = keys[k];
    if (prefixes != nullptr) prefixes[place] = key.prefix;
    std::memcpy(area + size_t{k} * stride, KeyEntry(key.slot), size);
    if (place == 0 && k != 0) {
      --leaf;
      place = leaf_capacity_;
      prefixes = RunPrefixes(leaf);
    }
    --place;
  }
}

uint64_t* CSortRowSet::RunPrefixes(uint32_t leaf) {
  if (!prefixes_wanted_) return nullptr;
  if (prefixes_.Of(leaf) == nullptr && !prefixes_.Attach(*pool_, leaf, leaf_capacity_)) return nullptr;
  return prefixes_.Of(leaf);
}

// Builds full inner pages, level by level, over the leaves 1 .. last_leaf_,
// in the pages from `first_inner` on, which AddPage has made empty.
void CSortRowSet::BuildInnerLevels(uint32_t first_inner) {
  uint32_t first_child = 1;
  uint32_t children = last_leaf_;
  uint32_t next_page = first_inner;
  while (children > 1) {
    const uint32_t parents = (children + inner_capacity_ - 1) / inner_capacity_;
    for (uint32_t p = 0; p < parents; ++p) {
      AttachPrefixes(next_page + p, nullptr);
      pages_[next_page + p].next = p + 1 < parents ? next_page + p + 1 : 0;
    }
    for (uint32_t c = 0; c < children; ++c) {
      const uint32_t parent = next_page + c / inner_capacity_;
      const uint32_t child = first_child + c;
      SetInnerEntry(parent, pages_[parent].count++, LargestRow(pages_[child]), child);
    }
    first_child = next_page;
    children = parents;
    next_page += parents;
  }
  root_ = first_child;
}

int32_t CSortRowSet::Settle() {
  static_assert(sizeof(RunKey) == 16);
  if (!collecting_) return kOk;
  const auto rows = static_cast<uint32_t>(count_);
  // Everything the settling needs is taken first, so that a pool without
  // room leaves the run as it was.
  if (const int32_t code = EnsurePool(); code != kOk) return code;
  const uint64_t bytes = uint64_t{rows} * RunStride();
  if (bytes > CTrelunBufferPool::kMaxRequest) return kOutOfMemory;
  auto* keys = static_cast<RunKey*>(pool_->Alloc(static_cast<uint32_t>(bytes)));
  if (keys == nullptr) return kOutOfMemory;
  const uint32_t first_inner = page_count_;
  for (uint32_t i = InnerPagesOver(last_leaf_, inner_capacity_); i > 0; --i) {
    uint32_t added = 0;
    if (AddPage(kInnerPage, &added) != kOk) {
      page_count_ = first_inner;
      return kOutOfMemory;
    }
  }
  run_slot_bits_ = static_cast<uint8_t>(std::bit_width(leaf_capacity_ - 1));
  bool every_prefix = true;
  uint32_t k = 0;
  for (uint32_t leaf = 1; leaf <= last_leaf_; ++leaf) {
    const uint64_t* page_prefixes = prefixes_.Of(leaf);
    const SortPage& page = pages_[leaf];
    for (uint32_t place = 0; place < page.count; ++place, ++k) {
      const uint32_t slot = ((leaf - 1) << run_slot_bits_) | place;
      const void* row = reinterpret_cast<const SortEntry*>(KeyEntry(slot))->row;
      keys[k] = {page_prefixes != nullptr ? page_prefixes[place] : OrderPrefix(row, false), slot, 0};
      every_prefix = every_prefix && keys[k].prefix != kNoOrderPrefix;
    }
  }
  const auto less = [this](const RunKey& a, const RunKey& b) { return RunKeyLess(a, b); };
  // A row without a prefix compares with every other by its row, so the
  // prefixes alone can place rows only when every row has one.
  if (every_prefix) {
    PrefixRadixSort(keys, rows, less);
  } else {
    std::sort(keys, keys + rows, less);
  }
  PlaceRun(keys, rows);
  BuildInnerLevels(first_inner);
  collecting_ = false;
  return kOk;
}

// While collecting: one leaf chain through pages 1 .. page_count_ - 1 in
// that order, every leaf full but the last, the entries adding up to the
// count, the cached prefixes those of their rows.
const char* CSortRowSet::CheckRun() const {
  if (root_ != 1 || last_leaf_ != page_count_ - 1) return "a run is pages 1 to the last";
  int64_t entries = 0;
  for (uint32_t leaf = 1; leaf < page_count_; ++leaf) {
    const SortPage& page = pages_[leaf];
    if (page.kind != kLeafPage) return "a run holds only leaves";
    if (page.next != (leaf + 1 < page_count_ ? leaf + 1 : 0)) return "a run's leaves chained in page order";
    if (leaf != last_leaf_ && page.count != leaf_capacity_) return "a run's leaves full but the last";
    entries += page.count;
  }
  if (entries != count_) return "leaf entries add up to the count";
  return CheckPrefixes();
}

}  // namespace trelun
