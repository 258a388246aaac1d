// The checks of a sorted row set: the rules its pages keep between calls
// (CheckInvariants) and whether its pool still holds its pages.
#include <vector>

#include "core/memory/pool_block.h"
#include "core/rows/sort_row_set.h"

namespace trelun {

namespace {

bool BlockListHolds(const PoolBlock* block, const uint8_t* piece, uint32_t size) {
  for (; block != nullptr; block = block->next) {
    const auto* start = reinterpret_cast<const uint8_t*>(block);
    if (piece >= start + kPoolBlockHeaderSize && piece + size <= start + block->used) return true;
  }
  return false;
}

}  // namespace

bool CSortRowSet::PoolHoldsPages() const {
  if (pool_ == nullptr || last_pool_page_ == nullptr) return true;
  return BlockListHolds(pool_->ActiveBlocks(), last_pool_page_, page_size_) ||
         BlockListHolds(pool_->RetiredBlocks(), last_pool_page_, page_size_);
}

// What the walk of the tree gathers: pages met, the depth of the leaves and
// the leaves in key order.
struct CSortRowSet::SubtreeWalk {
  std::vector<bool> met;
  uint32_t leaf_depth = 0;
  std::vector<uint32_t> leaves;
  // The smallest and largest row of the subtree just walked; null when it
  // holds no entry.
  const void* smallest = nullptr;
  const void* largest = nullptr;
  bool empty = true;
};

int32_t CSortRowSet::CheckInvariants(const char** broken) const {
  const char* what = FindBrokenInvariant();
  if (broken != nullptr) *broken = what;
  return what == nullptr ? kOk : kBrokenInvariant;
}

const char* CSortRowSet::FindBrokenInvariant() const {
  if (const char* what = CheckPageTable(); what != nullptr) return what;
  if (collecting_) return CheckRun();
  SubtreeWalk walk;
  walk.met.assign(page_count_, false);
  if (const char* what = CheckSubtree(root_, 1, true, walk); what != nullptr) return what;
  if (const char* what = CheckLeafChain(walk); what != nullptr) return what;
  return CheckPrefixes();
}

const char* CSortRowSet::CheckPageTable() const {
  if (page_count_ < 2 || page_count_ > page_capacity_) return "page count within the page table";
  if (root_ == 0 || root_ >= page_count_) return "root is a page";
  if (last_leaf_ == 0 || last_leaf_ >= page_count_) return "rightmost leaf is a page";
  if (read_page_ != 0 && (read_page_ >= page_count_ || pages_[read_page_].kind != kLeafPage)) {
    return "walk position on a leaf";
  }
  for (uint32_t number = 1; number < page_count_; ++number) {
    const SortPage& page = pages_[number];
    if (page.kind != kLeafPage && page.kind != kInnerPage) return "page kind";
    if (page.count > Capacity(page)) return "page count within capacity";
    if (page.count > 0 && page.memory == nullptr) return "page with entries has memory";
    if (page.next >= page_count_) return "page link is a page";
  }
  return nullptr;
}

// Walks the subtree of a page: each page met once, leaves at one depth, and
// each inner entry's row at or above every row of its child and at or below
// every row of the next child; while nothing was removed, equal to its
// child's largest. The last entry of a page on the rightmost path is exempt:
// rows above every held one pass it without updating it.
const char* CSortRowSet::CheckSubtree(uint32_t page_number, uint32_t depth, bool rightmost,
                                      SubtreeWalk& walk) const {
  if (page_number == 0 || page_number >= page_count_) return "child is a page";
  if (walk.met[page_number]) return "each page has one parent";
  walk.met[page_number] = true;
  const SortPage& page = pages_[page_number];
  if (page.kind == kLeafPage) {
    if (walk.leaf_depth == 0) walk.leaf_depth = depth;
    if (walk.leaf_depth != depth) return "leaves at one depth";
    walk.leaves.push_back(page_number);
    for (uint32_t i = 1; i < page.count && !unordered_; ++i) {
      if (Compare(LeafEntry(page, i - 1)->row, LeafEntry(page, i)->row, false) > 0) return "rows ordered in a leaf";
    }
    walk.empty = page.count == 0;
    walk.smallest = walk.empty ? nullptr : LeafEntry(page, 0)->row;
    walk.largest = walk.empty ? nullptr : LeafEntry(page, page.count - 1u)->row;
    return nullptr;
  }
  if (page.count == 0) return "inner page has entries";
  bool any = false;
  const void* smallest = nullptr;
  const void* largest = nullptr;
  const void* previous_separator = nullptr;
  for (uint32_t i = 0; i < page.count; ++i) {
    const bool last = i + 1 == page.count;
    if (const char* what = CheckSubtree(Child(page, i), depth + 1, rightmost && last, walk); what != nullptr) {
      return what;
    }
    const void* separator = Separator(page, i);
    if (!walk.empty && !unordered_) {
      if (previous_separator != nullptr && Compare(previous_separator, walk.smallest, false) > 0) {
        return "inner row at or below the next child's rows";
      }
      if (!(rightmost && last) && Compare(walk.largest, separator, false) > 0) {
        return "inner row at or above its child's rows";
      }
      if (!removed_any_ && !(rightmost && last) && Compare(separator, walk.largest, false) != 0) {
        return "inner row equals its child's largest";
      }
    }
    if (!walk.empty) {
      if (!any) smallest = walk.smallest;
      largest = walk.largest;
      any = true;
    }
    previous_separator = separator;
  }
  walk.empty = !any;
  walk.smallest = smallest;
  walk.largest = largest;
  return nullptr;
}

// The chain from page 1 runs through the leaves in key order, ends at the
// rightmost leaf, and their entries add up to the count.
const char* CSortRowSet::CheckLeafChain(const SubtreeWalk& walk) const {
  if (walk.leaves.empty() || walk.leaves.front() != 1) return "page 1 is the leftmost leaf";
  if (walk.leaves.back() != last_leaf_) return "rightmost leaf is the last of the tree";
  uint32_t page_number = 1;
  int64_t entries = 0;
  const void* previous = nullptr;
  for (size_t i = 0; i < walk.leaves.size(); ++i) {
    if (page_number != walk.leaves[i]) return "leaf chain in key order";
    const SortPage& leaf = pages_[page_number];
    if (leaf.count > 0 && !unordered_) {
      if (previous != nullptr && Compare(previous, LeafEntry(leaf, 0)->row, false) > 0) {
        return "rows ordered across leaves";
      }
      previous = LeafEntry(leaf, leaf.count - 1u)->row;
    }
    entries += leaf.count;
    page_number = leaf.next;
  }
  if (page_number != 0) return "leaf chain ends at the rightmost leaf";
  if (entries != count_) return "leaf entries add up to the count";
  return nullptr;
}

// Every cached order prefix is the one its row gives.
const char* CSortRowSet::CheckPrefixes() const {
  for (uint32_t number = 1; number < page_count_; ++number) {
    const uint64_t* prefixes = prefixes_.Of(number);
    if (prefixes == nullptr) continue;
    const SortPage& page = pages_[number];
    for (uint32_t i = 0; i < page.count; ++i) {
      const void* row = page.kind == kInnerPage ? Separator(page, i) : LeafEntry(page, i)->row;
      if (prefixes[i] != OrderPrefix(row, false)) return "cached prefixes agree with their rows";
    }
  }
  return nullptr;
}

}  // namespace trelun
