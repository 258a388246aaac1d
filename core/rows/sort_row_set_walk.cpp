// Lookups, removal, walks, copies of marked rows and emptying of a sorted
// row set.
#include <cstring>

#include "core/common/dcheck.h"
#include "core/rows/sort_row_set.h"

namespace trelun {

// Goes down from the root, at each inner page into the child FindPosition picks, and lets that
// search in the leaf set `position` and `found`. A miss is kOk with `found` false. On a page
// without memory or an inner page without entries it returns before `leaf` is written, so callers
// must look at `found` first.
int32_t CSortRowSet::FindLeaf(const Probe& key, uint32_t* leaf, uint32_t* position, bool* found) const {
  *found = false;
  uint32_t page = root_;
  for (;;) {
    if (page == 0 || page >= page_count_) return kOutOfBounds;
    const SortPage& current = pages_[page];
    if (current.memory == nullptr) return kOk;
    if (current.kind == kLeafPage) break;
    if (current.count == 0) return kOk;
    uint32_t child_position = 0;
    // A match on an inner row proves nothing: Remove leaves inner rows as they are, so the row may
    // be gone from its leaf. Only the leaf's answer counts.
    bool unused = false;
    FindPosition(page, key, &child_position, &unused);
    page = Child(current, child_position);
    PrefetchPrefixes(page);
  }
  *leaf = page;
  FindPosition(page, key, position, found);
  return kOk;
}

// Settles a collected run first, since its leaves are not in order yet. The entry returned lies
// inside leaf memory, and a later Remove in that leaf can shift another entry into its place.
int32_t CSortRowSet::Find(const void* key, bool* found, SortEntry** entry, void** stored_pointer) {
  TRELUN_DCHECK(key != nullptr && found != nullptr && entry != nullptr);
  TRELUN_DCHECK(PoolHoldsPages());
  *found = false;
  *entry = nullptr;
  if (stored_pointer != nullptr) *stored_pointer = nullptr;
  if (const int32_t code = Settle(); code != kOk) return code;
  uint32_t leaf = 0;
  uint32_t position = 0;
  bool equal = false;
  const Probe probe = MakeProbe(key, true);
  // The rightmost leaf answers keys at or above its last row without a
  // descent; an emptied rightmost leaf says nothing about the others.
  const SortPage& last = pages_[last_leaf_];
  if (last.memory != nullptr && last.count > 0) {
    const int32_t order = CompareEntry(last, prefixes_.Of(last_leaf_), last.count - 1u, probe);
    // With 40 and 50 in the rightmost leaf, key 60 is a miss at once, 50 is a hit at position 1,
    // and 45 takes the descent.
    if (order > 0) return kOk;
    if (order == 0) {
      leaf = last_leaf_;
      position = last.count - 1u;
      equal = true;
    }
  }
  if (!equal) {
    if (const int32_t code = FindLeaf(probe, &leaf, &position, &equal); code != kOk) return code;
    if (!equal) return kOk;
  }
  *found = true;
  *entry = LeafEntry(pages_[leaf], position);
  if (by_pointer_ && stored_pointer != nullptr) *stored_pointer = (*entry)->StoredPointer();
  return kOk;
}

// Takes out one entry; a key that is not there gives kOk and changes nothing. Pages are not merged
// or unlinked, so a leaf may stay in the chain with no entries, which walks must step over.
int32_t CSortRowSet::Remove(const void* key) {
  TRELUN_DCHECK(key != nullptr);
  TRELUN_DCHECK(PoolHoldsPages());
  if (const int32_t code = Settle(); code != kOk) return code;
  uint32_t leaf = 0;
  uint32_t position = 0;
  bool found = false;
  if (const int32_t code = FindLeaf(MakeProbe(key, true), &leaf, &position, &found); code != kOk || !found) {
    return code;
  }
  SortPage& page = pages_[leaf];
  uint8_t* at = page.memory + size_t{position} * leaf_entry_size_;
  // Closes the gap: with 5 entries and position 1, the 3 behind it move down one place. The ranges
  // overlap, hence memmove.
  std::memmove(at, at + leaf_entry_size_, size_t{page.count - position - 1u} * leaf_entry_size_);
  // The prefix array shifts alike, so that prefix i still belongs to entry i. Both moves need the
  // old count, so it drops only afterwards.
  MovePrefixes(leaf, position, position + 1, page.count - position - 1u);
  --page.count;
  --count_;
  // From now on an inner row may lie above its child's largest, and CheckSubtree stops asking for
  // equality.
  removed_any_ = true;
  return kOk;
}

int32_t CSortRowSet::StartWalk() {
  TRELUN_DCHECK(PoolHoldsPages());
  if (const int32_t code = Settle(); code != kOk) return code;
  uint32_t page = root_;
  while (pages_[page].kind == kInnerPage && pages_[page].count > 0) page = Child(pages_[page], 0);
  // Splits only ever add pages to the right: page 1 stays the leftmost leaf.
  TRELUN_DCHECK(page == 1);
  read_page_ = page;
  read_position_ = 0;
  return kOk;
}

// The end of the walk is kOk with a null entry, and further calls repeat it. The loop passes over
// emptied leaves.
int32_t CSortRowSet::Advance(SortEntry** entry) {
  *entry = nullptr;
  if (read_page_ == 0) return kNoReadPage;
  TRELUN_DCHECK(PoolHoldsPages());
  for (;;) {
    if (read_page_ >= page_count_) return kOutOfBounds;
    const SortPage& page = pages_[read_page_];
    TRELUN_DCHECK(page.kind == kLeafPage);
    if (read_position_ < page.count) {
      // The rows of a sorted walk lie scattered: the row a few entries on is
      // asked for now, so that the walker's reads overlap.
      constexpr uint32_t kAhead = 8;
      if (read_position_ + kAhead < page.count) __builtin_prefetch(LeafEntry(page, read_position_ + kAhead)->row);
      *entry = LeafEntry(page, read_position_++);
      return kOk;
    }
    // On the last leaf with 3 entries, position 3 is the regular end, while 4 can't come from
    // walking and is an error.
    if (page.next == 0) return read_position_ > page.count ? kOutOfBounds : kOk;
    read_page_ = page.next;
    read_position_ = 0;
  }
}

int32_t CSortRowSet::NextRow(void** row, void** keys) {
  *row = nullptr;
  *keys = nullptr;
  SortEntry* entry = nullptr;
  if (const int32_t code = Advance(&entry); code != kOk || entry == nullptr) return code;
  *row = entry->row;
  *keys = by_pointer_ ? entry->StoredPointer() : entry->Keys();
  return kOk;
}

// Unlike NextRow, leaves `*entry` untouched at the end, so the caller must set it to null
// beforehand, as GetNextSortedEntry does.
int32_t CSortRowSet::NextEntry(SortEntry** entry) {
  SortEntry* next = nullptr;
  const int32_t code = Advance(&next);
  if (next != nullptr) *entry = next;
  return code;
}

int32_t GetNextSortedEntry(CSortRowSet& set, void** row, void** keys) {
  SortEntry* entry = nullptr;
  const int32_t code = set.NextEntry(&entry);
  if (entry == nullptr) return code;
  *row = entry->row;
  *keys = set.IsByPointer() ? nullptr : entry->Keys();
  return code;
}

// Copies the marked rows for kMarkMatch and the unmarked ones for the other mode. It uses this
// set's own walk position, so a walk under way is lost. If an insert fails, the rows copied so far
// stay in the target.
int32_t CSortRowSet::CopyMarked(SortInsertMode mode, CSortRowSet& target) {
  if (mode != SortInsertMode::kMarkMatch && mode != SortInsertMode::kMarkMatchForMissing) return kBadArgument;
  // Inserting into the set being walked would move the walk's entries.
  TRELUN_DCHECK(&target != this);
  // Stored keys are handed on only when both sets keep the same number of them and they lie in the
  // entry itself.
  const bool same_keys = target.stored_keys_ == stored_keys_ && stored_keys_ > 0 && !by_pointer_;
  if (const int32_t code = StartWalk(); code != kOk) return code;
  for (;;) {
    SortEntry* entry = nullptr;
    if (const int32_t code = Advance(&entry); code != kOk) return code;
    if (entry == nullptr || entry->row == nullptr) return kOk;
    if (IsMarked(entry->row) != (mode == SortInsertMode::kMarkMatch)) continue;
    const SortInsertRequest copy{entry->row, SortInsertMode::kOrdered, same_keys ? entry->Keys() : nullptr,
                                 same_keys ? stored_keys_ : 0};
    bool found = false;
    SortEntry* added = nullptr;
    if (const int32_t code = target.Insert(copy, &found, &added); code != kOk) return code;
  }
}

void CSortRowSet::ReleaseRows() {
  if (release_marker_ == nullptr || release_count_ <= 0) return;
  // Every leaf, emptied ones included, is on the chain from page 1.
  for (uint32_t page = 1; page != 0 && page < page_count_; page = pages_[page].next) {
    const SortPage& leaf = pages_[page];
    for (uint32_t i = 0; i < leaf.count; ++i) {
      CRowObject** objects = LeafEntry(leaf, i)->Objects();
      if (objects == nullptr) continue;
      for (int32_t k = 0; k < release_count_; ++k) {
        delete objects[k];
        // Cleared so that a second release finds null, which delete ignores.
        objects[k] = nullptr;
      }
    }
  }
}

// The rows' objects go first, because finding them needs the page chain and the entries that the
// next steps wipe.
void CSortRowSet::Reset() {
  TRELUN_DCHECK(PoolHoldsPages());
  ReleaseRows();
  uint8_t* first_page = pages_[1].memory;
  if (first_page != nullptr) std::memset(first_page, 0, page_size_);
  // Page 1 stays a leaf of the same size, so its prefix array still fits.
  ResetPageTable(first_page, prefixes_.Of(1));
  if (first_page != nullptr && first_page == pooled_first_page_) last_pool_page_ = first_page;
}

}  // namespace trelun
