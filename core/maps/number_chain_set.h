#pragma once
// The small sets a session keeps per transaction: entries keyed by a 32-bit
// number in 257 inline entries and 257 inline chain heads (bucket = number
// mod 257), so the common transaction never allocates. Entries are numbered
// in order of addition and read by the owner in that order.
//
// Past 257 entries a set that grows takes blocks of 257 entries from the
// heap (kept until Clear); one that does not refuses the addition. Nothing
// is ever written past the inline entries without a block behind them.
//
// Entry: trivially copyable with `uint32_t number`, `Entry* next`,
// `bool Matches(const Entry&) const` and `bool Removed() const` (a removed
// entry stays in the chain it was added to).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/maps/chain_check.h"
#include "core/maps/map_results.h"

namespace trelun {

template <typename Entry, bool kGrows>
class NumberChainSet {
 public:
  static constexpr uint32_t kInlineEntries = 257;
  static constexpr uint32_t kBuckets = 257;
  static constexpr uint32_t kBlockEntries = 257;

  NumberChainSet() = default;
  ~NumberChainSet() { FreeBlocks(); }
  NumberChainSet(const NumberChainSet&) = delete;
  NumberChainSet& operator=(const NumberChainSet&) = delete;

  // The first entry of item's chain that matches it, or null.
  Entry* Find(const Entry& item) {
    for (Entry* e = heads_[item.number % kBuckets]; e != nullptr; e = e->next) {
      if (e->Matches(item)) return e;
    }
    return nullptr;
  }

  // kOk when added or already held; kOutOfMemory when full (a set that
  // does not grow) or a block cannot be had.
  [[nodiscard]] int32_t Add(const Entry& item) {
    if (Find(item) != nullptr) return map_result::kOk;
    Entry* slot = SlotFor(count_);
    if (slot == nullptr) return map_result::kOutOfMemory;
    Entry*& head = heads_[item.number % kBuckets];
    *slot = item;
    slot->next = head;
    head = slot;
    ++count_;
    return map_result::kOk;
  }

  // Empties the set: count 0, every entry and head zeroed, blocks freed.
  void Clear() {
    count_ = 0;
    std::memset(static_cast<void*>(entries_), 0, sizeof entries_);
    std::memset(static_cast<void*>(heads_), 0, sizeof heads_);
    FreeBlocks();
  }

  uint32_t Count() const { return count_; }

  // For tests and debug builds: true when every entry that is not removed
  // sits in the chain its number selects, no chain runs in a circle and the
  // chains hold Count() entries.
  [[nodiscard]] bool CheckInvariants() const {
    auto judge = [](const Entry& e, uint32_t b) { return HeldIn(e.Removed() || e.number % kBuckets == b); };
    uint32_t chained = 0;
    return CheckChains(kBuckets, [this](uint32_t b) { return heads_[b]; }, PlainNext{}, judge, &chained) &&
           chained == count_;
  }
  // Entry i in order of addition (i below Count()).
  const Entry& At(uint32_t i) const {
    TRELUN_DCHECK(i < count_);
    if (i < kInlineEntries) return entries_[i];
    return blocks_[(i - kInlineEntries) / kBlockEntries][(i - kInlineEntries) % kBlockEntries];
  }

 private:
  Entry* SlotFor(uint32_t i) {
    if (i < kInlineEntries) return &entries_[i];
    if constexpr (!kGrows) {
      return nullptr;
    } else {
      const uint32_t block = (i - kInlineEntries) / kBlockEntries;
      if (block == block_count_ && !AddBlock()) return nullptr;
      return &blocks_[block][(i - kInlineEntries) % kBlockEntries];
    }
  }

  bool AddBlock() {
    if (block_count_ == block_capacity_) {
      const uint32_t capacity = block_capacity_ == 0 ? 4 : block_capacity_ * 2;
      auto** grown = static_cast<Entry**>(std::realloc(blocks_, sizeof(Entry*) * capacity));
      if (grown == nullptr) return false;
      blocks_ = grown;
      block_capacity_ = capacity;
    }
    auto* block = static_cast<Entry*>(std::calloc(kBlockEntries, sizeof(Entry)));
    if (block == nullptr) return false;
    blocks_[block_count_++] = block;
    return true;
  }

  void FreeBlocks() {
    for (uint32_t b = 0; b < block_count_; ++b) std::free(blocks_[b]);
    std::free(blocks_);
    blocks_ = nullptr;
    block_count_ = 0;
    block_capacity_ = 0;
  }

  uint32_t count_ = 0;
  Entry entries_[kInlineEntries] = {};
  Entry* heads_[kBuckets] = {};
  Entry** blocks_ = nullptr;
  uint32_t block_count_ = 0;
  uint32_t block_capacity_ = 0;
};

}  // namespace trelun
