#include "server/system/timestamps/commit_stamp_cache.h"

#include <new>

namespace trelun {
namespace {

constexpr uint32_t MakeLink(uint16_t number, uint32_t index) { return (static_cast<uint32_t>(number) << 16) | index; }
constexpr uint16_t LinkNumber(uint32_t link) { return static_cast<uint16_t>(link >> 16); }
constexpr uint32_t LinkIndex(uint32_t link) { return link & 0xFFFFu; }

// A slot may take a new stamp when it never held one, or when its stamp and
// commit stamp both lie below the horizon.
template <class Slot>
bool Reusable(const Slot& slot, int64_t horizon) {
  int64_t stamp = slot.stamp.load(std::memory_order_relaxed);
  return stamp == 0 || (stamp < horizon && slot.commit.load(std::memory_order_relaxed) < horizon);
}

// The stamp goes in last, with release: a reader that sees it also sees
// the cleared commit stamp.
template <class Slot>
void Fill(Slot& slot, int64_t stamp) {
  slot.stamp.store(0, std::memory_order_relaxed);
  slot.commit.store(0, std::memory_order_release);
  slot.stamp.store(stamp, std::memory_order_release);
}

}  // namespace

CommitStampCache::CommitStampCache(CommitCacheGeometry geometry)
    : geometry_(geometry), line_mask_((1u << geometry.line_bits) - 1) {
  table_a_ = new Line[line_mask_ + 1];
  table_b_ = new LinkedLine[line_mask_ + 1];
}

CommitStampCache::~CommitStampCache() {
  for (Node* list : {in_use_, free_}) {
    while (list != nullptr) {
      Node* next = list->next;
      delete[] list->entries;
      delete list;
      list = next;
    }
  }
  delete[] table_a_;
  delete[] table_b_;
}

uint32_t CommitStampCache::LineOf(int64_t stamp) const {
  uint32_t sum = static_cast<uint32_t>(static_cast<uint64_t>(stamp >> 18)) + static_cast<uint32_t>(stamp);
  return sum & line_mask_;
}

uint16_t CommitStampCache::AdvanceNumber(uint16_t number) const {
  ++number;
  return number >= kFirstNodeNumber + geometry_.node_numbers ? kFirstNodeNumber : number;
}

CachePut CommitStampCache::Put(int64_t stamp, int64_t horizon) {
  uint32_t line = LineOf(stamp);
  Line& a = table_a_[line];
  if (Reusable(a, horizon)) {
    Fill(a, stamp);
    return CachePut::kRecorded;
  }
  if (a.stamp.load(std::memory_order_relaxed) == stamp) return CachePut::kRecorded;
  LinkedLine& b = table_b_[line];
  if (Reusable(b, horizon)) {
    if (b.stamp.load(std::memory_order_relaxed) < extended_reset_horizon_) b.link.store(0, std::memory_order_release);
    Fill(b, stamp);
    return CachePut::kRecorded;
  }
  if (b.stamp.load(std::memory_order_relaxed) == stamp) return CachePut::kRecorded;
  return PutExtended(line, stamp, horizon);
}

void CommitStampCache::ClearEntries(Node* node) {
  for (uint32_t i = 0; i < geometry_.node_capacity; ++i) {
    node->entries[i].stamp.store(0, std::memory_order_relaxed);
    node->entries[i].commit.store(0, std::memory_order_release);
    node->entries[i].next.store(0, std::memory_order_relaxed);
  }
  node->used = 0;
}

void CommitStampCache::StoreFirstEntry(Node* node, uint32_t line, int64_t stamp) {
  uint16_t generation = node->generation.load(std::memory_order_relaxed);
  Entry& entry = node->entries[0];
  entry.next.store(table_b_[line].link.load(std::memory_order_relaxed), std::memory_order_relaxed);
  entry.commit.store(0, std::memory_order_relaxed);
  entry.generation.store(generation, std::memory_order_relaxed);
  entry.stamp.store(stamp, std::memory_order_release);
  node->used = 1;
  table_b_[line].link.store(MakeLink(node->number, 0), std::memory_order_release);
}

// Every extended stamp lies below the horizon: every entry is obsolete, so
// all nodes are invalidated at once by their generation and the first is
// started afresh.
void CommitStampCache::FullReset(uint32_t line, int64_t stamp, int64_t horizon) {
  last_extended_ = stamp;
  for (Node* node = in_use_; node != nullptr; node = node->next) node->generation.fetch_add(1);
  Node* first = in_use_;
  while (first->next != nullptr) {
    Node* moved = first->next;
    first->next = moved->next;
    moved->next = free_;
    free_ = moved;
  }
  for (auto& slot : nodes_) slot.store(nullptr, std::memory_order_release);
  extended_reset_horizon_ = horizon;
  ClearEntries(first);
  first->number = next_number_;
  current_number_ = next_number_;
  next_number_ = AdvanceNumber(next_number_);
  first->generation.fetch_add(1);
  nodes_[first->number].store(first, std::memory_order_release);
  node_count_ = 1;
  StoreFirstEntry(first, line, stamp);
}

void CommitStampCache::ReleaseOldNodes(int64_t horizon) {
  while (in_use_ != nullptr &&
         (in_use_->used == 0 || in_use_->entries[in_use_->used - 1].stamp.load(std::memory_order_relaxed) < horizon)) {
    Node* node = in_use_;
    in_use_ = node->next;
    node->generation.fetch_add(1);
    nodes_[node->number].store(nullptr, std::memory_order_release);
    node->next = free_;
    free_ = node;
    --node_count_;
  }
}

CommitStampCache::Node* CommitStampCache::TakeNode() {
  Node* node = free_;
  if (node != nullptr) {
    free_ = node->next;
    ClearEntries(node);
  } else {
    node = new (std::nothrow) Node;
    if (node == nullptr) return nullptr;
    node->entries = new (std::nothrow) Entry[geometry_.node_capacity];
    if (node->entries == nullptr) {
      delete node;
      return nullptr;
    }
  }
  node->next = nullptr;
  node->number = next_number_;
  current_number_ = next_number_;
  next_number_ = AdvanceNumber(next_number_);
  if (in_use_ == nullptr) {
    in_use_ = node;
  } else {
    Node* tail = in_use_;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = node;
  }
  ++node_count_;
  return node;
}

CachePut CommitStampCache::PutExtended(uint32_t line, int64_t stamp, int64_t horizon) {
  if (in_use_ != nullptr && last_extended_ < horizon) {
    FullReset(line, stamp, horizon);
    return CachePut::kRecorded;
  }
  Node* current = in_use_ == nullptr ? nullptr : nodes_[current_number_].load(std::memory_order_relaxed);
  if (current != nullptr && current->used < geometry_.node_capacity) {
    last_extended_ = stamp;
    uint32_t index = current->used;
    Entry& entry = current->entries[index];
    entry.next.store(table_b_[line].link.load(std::memory_order_relaxed), std::memory_order_relaxed);
    entry.commit.store(0, std::memory_order_relaxed);
    entry.generation.store(current->generation.load(std::memory_order_relaxed), std::memory_order_relaxed);
    entry.stamp.store(stamp, std::memory_order_release);
    current->used = static_cast<uint16_t>(index + 1);
    table_b_[line].link.store(MakeLink(current->number, index), std::memory_order_release);
    return CachePut::kRecorded;
  }
  ReleaseOldNodes(horizon);
  // Reusing a node whose entries still matter would make their stamps read
  // as committed at their own stamps: the caller waits for the horizon.
  if (nodes_[next_number_].load(std::memory_order_relaxed) != nullptr) return CachePut::kFull;
  Node* node = TakeNode();
  if (node == nullptr) return CachePut::kNoMemory;
  last_extended_ = stamp;
  node->generation.fetch_add(1);
  nodes_[node->number].store(node, std::memory_order_release);
  StoreFirstEntry(node, line, stamp);
  return CachePut::kRecorded;
}

CommitStampCache::Entry* CommitStampCache::Resolve(uint32_t link, Node** owner) {
  uint16_t number = LinkNumber(link);
  uint32_t index = LinkIndex(link);
  if (number == 0 || index >= geometry_.node_capacity) return nullptr;
  Node* node = nodes_[number].load(std::memory_order_acquire);
  if (node == nullptr) return nullptr;
  Entry* entry = &node->entries[index];
  if (entry->generation.load(std::memory_order_acquire) != node->generation.load(std::memory_order_acquire)) {
    return nullptr;
  }
  *owner = node;
  return entry;
}

// A slot or entry is read as a small sequence lock: its stamp, its commit
// stamp, then its stamp again. A writer that reuses it clears the commit
// stamp with release before it stores the new stamp, so a reader that got
// the cleared value sees the stamp change and does not take it.
template <class Slot>
bool CommitStampCache::ReadSlot(const Slot& slot, int64_t stamp, int64_t* commit) {
  if (slot.stamp.load(std::memory_order_acquire) != stamp) return false;
  *commit = slot.commit.load(std::memory_order_acquire);
  return slot.stamp.load(std::memory_order_acquire) == stamp;
}

int64_t CommitStampCache::Find(int64_t stamp, bool* known, bool locked) {
  *known = true;
  uint32_t line = LineOf(stamp);
  int64_t commit = 0;
  if (ReadSlot(table_a_[line], stamp, &commit)) return commit;
  LinkedLine& b = table_b_[line];
  if (ReadSlot(b, stamp, &commit)) return commit;
  std::atomic<uint32_t>* link_field = &b.link;
  for (uint32_t steps = 0; steps < kMaxChainSteps; ++steps) {
    uint32_t link = link_field->load(std::memory_order_acquire);
    if (link == 0) break;
    Node* node = nullptr;
    Entry* entry = Resolve(link, &node);
    if (entry == nullptr) {
      if (locked) link_field->store(0, std::memory_order_release);
      break;
    }
    if (ReadSlot(*entry, stamp, &commit) &&
        entry->generation.load(std::memory_order_acquire) == node->generation.load(std::memory_order_acquire)) {
      return commit;
    }
    link_field = &entry->next;
  }
  *known = false;
  return stamp;
}

std::atomic<int64_t>* CommitStampCache::CommitFieldOf(int64_t stamp) {
  uint32_t line = LineOf(stamp);
  if (table_a_[line].stamp.load(std::memory_order_relaxed) == stamp) return &table_a_[line].commit;
  if (table_b_[line].stamp.load(std::memory_order_relaxed) == stamp) return &table_b_[line].commit;
  uint32_t link = table_b_[line].link.load(std::memory_order_relaxed);
  for (uint32_t steps = 0; link != 0 && steps < kMaxChainSteps; ++steps) {
    Node* node = nullptr;
    Entry* entry = Resolve(link, &node);
    if (entry == nullptr) break;
    if (entry->stamp.load(std::memory_order_relaxed) == stamp) return &entry->commit;
    link = entry->next.load(std::memory_order_relaxed);
  }
  return nullptr;
}

bool CommitStampCache::SetCommit(int64_t stamp, int64_t commit) {
  std::atomic<int64_t>* field = CommitFieldOf(stamp);
  if (field == nullptr) return false;
  field->store(commit, std::memory_order_release);
  return true;
}

}  // namespace trelun
