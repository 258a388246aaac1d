// Lookups, removal, walks, copies of marked rows and emptying of a sorted
// row set.
#include <cstring>

#include "core/rows/sort_row_set.h"

namespace trelun {

int32_t CSortRowSet::FindLeaf(const Probe& key, uint32_t* leaf, uint32_t* position, bool* found) const {
  *found = false;
  uint32_t page = root_;
  for (;;) {
    if (page == 0 || page >= page_count_) return kOutOfBounds;
    const SortPage& current = pages_[page];
    if (current.memory == nullptr) return 0;
    if (current.kind == kLeafPage) break;
    if (current.count == 0) return 0;
    uint32_t child_position = 0;
    bool unused = false;
    FindPosition(page, key, &child_position, &unused);
    page = Child(current, child_position);
  }
  *leaf = page;
  FindPosition(page, key, position, found);
  return 0;
}

int32_t CSortRowSet::Find(const void* key, int* found, SortEntry** entry, void** stored_pointer) {
  *found = 0;
  *entry = nullptr;
  if (stored_pointer != nullptr) *stored_pointer = nullptr;
  uint32_t leaf = 0;
  uint32_t position = 0;
  bool equal = false;
  const Probe probe = MakeProbe(key, true);
  // The rightmost leaf answers keys at or above its last row without a
  // descent; an emptied rightmost leaf says nothing about the others.
  const SortPage& last = pages_[last_leaf_];
  if (last.memory != nullptr && last.count > 0) {
    const int32_t order = CompareEntry(last, prefixes_.Of(last_leaf_), last.count - 1u, probe);
    if (order > 0) return 0;
    if (order == 0) {
      leaf = last_leaf_;
      position = last.count - 1u;
      equal = true;
    }
  }
  if (!equal) {
    if (const int32_t code = FindLeaf(probe, &leaf, &position, &equal); code != 0) return code;
    if (!equal) return 0;
  }
  *found = 1;
  *entry = LeafEntry(pages_[leaf], position);
  if (by_pointer_ && stored_pointer != nullptr) *stored_pointer = (*entry)->StoredPointer();
  return 0;
}

int32_t CSortRowSet::Remove(const void* key) {
  uint32_t leaf = 0;
  uint32_t position = 0;
  bool found = false;
  if (const int32_t code = FindLeaf(MakeProbe(key, true), &leaf, &position, &found); code != 0 || !found) {
    return code;
  }
  SortPage& page = pages_[leaf];
  uint8_t* at = page.memory + size_t{position} * leaf_entry_size_;
  std::memmove(at, at + leaf_entry_size_, size_t{page.count - position - 1u} * leaf_entry_size_);
  MovePrefixes(leaf, position, position + 1, page.count - position - 1u);
  --page.count;
  --count_;
  return 0;
}

void CSortRowSet::StartWalk() {
  uint32_t page = root_;
  while (pages_[page].kind == kInnerPage && pages_[page].count > 0) page = Child(pages_[page], 0);
  read_page_ = page;
  read_position_ = 0;
}

int32_t CSortRowSet::Advance(SortEntry** entry) {
  *entry = nullptr;
  if (read_page_ == 0) return kNoReadPage;
  for (;;) {
    if (read_page_ >= page_count_) return kOutOfBounds;
    const SortPage& page = pages_[read_page_];
    if (read_position_ < page.count) {
      *entry = LeafEntry(page, read_position_++);
      return 0;
    }
    if (page.next == 0) return read_position_ > page.count ? kOutOfBounds : 0;
    read_page_ = page.next;
    read_position_ = 0;
  }
}

int32_t CSortRowSet::NextRow(void** row, void** keys) {
  *row = nullptr;
  *keys = nullptr;
  SortEntry* entry = nullptr;
  if (const int32_t code = Advance(&entry); code != 0 || entry == nullptr) return code;
  *row = entry->row;
  *keys = by_pointer_ ? entry->StoredPointer() : entry->Keys();
  return 0;
}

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

int32_t CSortRowSet::CopyMarked(int mode, CSortRowSet& target) {
  if (mode != kMarkMatch && mode != kMarkMatchForMissing) return kBadArgument;
  const bool same_keys = target.stored_keys_ == stored_keys_ && stored_keys_ > 0 && !by_pointer_;
  StartWalk();
  for (;;) {
    SortEntry* entry = nullptr;
    if (const int32_t code = Advance(&entry); code != 0) return code;
    if (entry == nullptr || entry->row == nullptr) return 0;
    if (IsMarked(entry->row) != (mode == kMarkMatch)) continue;
    int found = 0;
    SortEntry* added = nullptr;
    const int32_t code = target.Insert(entry->row, kInsertOrdered, &found, &added,
                                       same_keys ? entry->Keys() : nullptr, same_keys ? stored_keys_ : 0);
    if (code != 0) return code;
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
        objects[k] = nullptr;
      }
    }
  }
}

void CSortRowSet::Reset() {
  ReleaseRows();
  uint8_t* first_page = pages_[1].memory;
  if (first_page != nullptr) std::memset(first_page, 0, page_size_);
  // Page 1 stays a leaf of the same size, so its prefix array still fits.
  ResetPageTable(first_page, prefixes_.Of(1));
}

}  // namespace trelun
