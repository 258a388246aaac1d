/*
 * Keeps pointers by key in chains that writers change under one lock while Find walks them without
 * it. Insert calls Grow when a chain is long, and Grow moves the nodes themselves from the array
 * in primary_ to a larger one in spare_, then swaps the two. growth_sequence_ is odd during the
 * move, which tells Find that a miss proves nothing yet. Unlinked nodes and arrays go to
 * RetireMemory, since a find may still be reading them.
 */
#include "core/maps/map_ptr.h"

#include <new>
#include <thread>

#include "core/maps/first_bucket_count.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_lock.h"
#include "core/maps/map_results.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

using Node = CMapPtr::Node;
using Array = CMapPtr::Array;

constexpr uint32_t kGrowAtChainLength = 4;

// A retire function for nodes linked through their next fields.
void DestroyNodeList(void* memory) {
  auto* node = static_cast<Node*>(memory);
  while (node != nullptr) {
    Node* next = node->next.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
}

// Empties every chain of the array into one list; returns its first node.
Node* DetachAllChains(Array& array) {
  Node* list = nullptr;
  for (uint32_t b = 0; b < array.Count(); ++b) {
    Node* chain = array.Head(b).exchange(nullptr, std::memory_order_acq_rel);
    if (chain == nullptr) continue;
    Node* last = chain;
    while (Node* next = last->next.load(std::memory_order_relaxed)) last = next;
    last->next.store(list, std::memory_order_release);
    list = chain;
  }
  return list;
}

bool SearchArray(const Array* array, uint32_t key, void** value) {
  if (array == nullptr) return false;
  const Node* head = array->Head(HashKeyToBucket(key, array->Count())).load(std::memory_order_acquire);
  return FindInSharedChain(head, key, value);
}

}  // namespace

CMapPtr::~CMapPtr() { RemoveAll(); }

uint32_t CMapPtr::GrownBucketCount(uint32_t n) {
  // The steps multiply without passing 0x7FFFFFFF: 9 gives 72, 0x400000 gives 0x1000000,
  // 0x10000000 gives 0x20000000. From 0x7FFFFFFF on n comes back unchanged, and Insert then
  // lengthens the chain instead of growing.
  if (n >= 0x7FFFFFFF) return n;
  if (n < 0x400000) return n * 8;
  if (n < 0x10000000) return n * 4;
  if (n < 0x40000000) return n * 2;
  return 0x7FFFFFFF;
}

int32_t CMapPtr::Init(uint32_t n) {
  MapLockScope hold(lock_);
  // A second Init keeps the table and its entries and ignores n.
  if (primary_.load(std::memory_order_relaxed) != nullptr) return map_result::kOk;
  Array* array = Array::Create(FirstBucketCount(n));
  if (array == nullptr) return map_result::kOutOfMemory;
  count_.store(0, std::memory_order_relaxed);
  primary_.store(array, std::memory_order_release);
  state_.store(kReady, std::memory_order_release);
  return map_result::kOk;
}

void CMapPtr::RemoveAll() {
  MapLockScope hold(lock_);
  RetireMemory(spare_.exchange(nullptr, std::memory_order_acq_rel), &Array::DestroyWithChains);
  count_.store(0, std::memory_order_relaxed);
  Array* old = primary_.load(std::memory_order_relaxed);
  if (old == nullptr) return;
  state_.store(kNotInitialised, std::memory_order_release);
  primary_.store(nullptr, std::memory_order_release);
  RetireMemory(old, &Array::DestroyWithChains);
}

void CMapPtr::Clear() {
  MapLockScope hold(lock_);
  Array* array = primary_.load(std::memory_order_relaxed);
  if (array == nullptr) return;
  count_.store(0, std::memory_order_relaxed);
  RetireMemory(DetachAllChains(*array), &DestroyNodeList);
}

bool CMapPtr::Grow(uint32_t m) {
  Array* target = Array::Create(m);
  if (target == nullptr) return false;
  Array* source = primary_.load(std::memory_order_relaxed);
  // The spare of an earlier growth is retired, and the new array takes its place so that finds can
  // reach nodes already moved.
  RetireMemory(spare_.exchange(target, std::memory_order_acq_rel), &Array::DestroyWithChains);

  uint32_t sequence = growth_sequence_.load(std::memory_order_relaxed);
  // The odd number must be visible before the first node moves. The release fence pairs with the
  // acquire fence in Find, so a find that met a moved link also sees the changed number and does
  // not take its miss as an answer.
  growth_sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  state_.store(kResizing, std::memory_order_release);

  Node* dropped = nullptr;  // removed nodes, freed once no find can hold them
  for (uint32_t b = 0; b < source->Count(); ++b) {
    std::atomic<Node*>& head = source->Head(b);
    while (Node* node = head.load(std::memory_order_relaxed)) {
      // The head steps past the node before its next field is overwritten below, or the rest of
      // the chain would be lost. For a moment the node hangs in neither array; a find that misses
      // it then searches again.
      head.store(node->next.load(std::memory_order_relaxed), std::memory_order_release);
      uint32_t key = node->key.load(std::memory_order_relaxed);
      if (key == 0) {
        node->next.store(dropped, std::memory_order_release);
        dropped = node;
        continue;
      }
      std::atomic<Node*>& into = target->Head(HashKeyToBucket(key, m));
      node->next.store(into.load(std::memory_order_relaxed), std::memory_order_release);
      into.store(node, std::memory_order_release);
    }
  }

  // The arrays swap roles while the number is still odd: with 4 before the growth, it is 5 up to
  // here and 6 afterwards. The emptied source stays allocated as spare_ until the next growth or
  // RemoveAll.
  primary_.store(target, std::memory_order_release);
  spare_.store(source, std::memory_order_release);
  state_.store(kReady, std::memory_order_release);
  growth_sequence_.store(sequence + 2, std::memory_order_release);
  RetireMemory(dropped, &DestroyNodeList);
  return true;
}

int32_t CMapPtr::Insert(uint32_t key, void* value) {
  if (key == 0) return 25;
  MapLockScope hold(lock_);
  Array* array = primary_.load(std::memory_order_relaxed);
  if (array == nullptr) return map_result::kNotInitialised;
  uint32_t n = array->Count();
  std::atomic<Node*>* head = &array->Head(HashKeyToBucket(key, n));
  Node* free_node = nullptr;
  uint32_t length = 0;
  // The walk does not stop at a free node, because the key may sit behind it and would then be
  // stored twice.
  for (Node* node = head->load(std::memory_order_relaxed); node != nullptr;
       node = node->next.load(std::memory_order_relaxed), ++length) {
    uint32_t k = node->key.load(std::memory_order_relaxed);
    if (k == key) {
      node->value.store(value, std::memory_order_release);
      return map_result::kKeyPresent;
    }
    if (k == 0 && free_node == nullptr) free_node = node;
  }
  if (free_node != nullptr) {
    free_node->Reuse(key, value);
    count_.fetch_add(1, std::memory_order_relaxed);
    return map_result::kOk;
  }
  if (length >= kGrowAtChainLength) {
    uint32_t m = GrownBucketCount(n);
    if (m > n) {
      if (!Grow(m)) return map_result::kOutOfMemory;
      // The old head belongs to the emptied array, where finds would no longer reach a new node.
      head = &primary_.load(std::memory_order_relaxed)->Head(HashKeyToBucket(key, m));
    }
  }
  Node* node = new (std::nothrow) Node(key, value, head->load(std::memory_order_relaxed));
  if (node == nullptr) return map_result::kOutOfMemory;
  head->store(node, std::memory_order_release);
  count_.fetch_add(1, std::memory_order_relaxed);
  return map_result::kOk;
}

void* CMapPtr::Remove(uint32_t key) {
  if (key == 0) return nullptr;
  MapLockScope hold(lock_);
  Array* array = primary_.load(std::memory_order_relaxed);
  if (array == nullptr) return nullptr;
  Node* node = array->Head(HashKeyToBucket(key, array->Count())).load(std::memory_order_relaxed);
  for (; node != nullptr; node = node->next.load(std::memory_order_relaxed)) {
    if (node->key.load(std::memory_order_relaxed) != key) continue;
    // The node stays linked with key 0, so a find standing on it can go on along the chain. Insert
    // may reuse it later, or Grow drops it.
    node->key.store(0, std::memory_order_release);
    count_.fetch_sub(1, std::memory_order_relaxed);
    return node->value.load(std::memory_order_relaxed);
  }
  return nullptr;
}

void* CMapPtr::Find(uint32_t key) const {
  if (key == 0) return nullptr;
  // Keeps memory retired during the search from being freed under it.
  EpochGuard guard;
  for (;;) {
    uint32_t before = growth_sequence_.load(std::memory_order_acquire);
    if (state_.load(std::memory_order_acquire) == kNotInitialised) return nullptr;
    void* value = nullptr;
    if (SearchArray(primary_.load(std::memory_order_acquire), key, &value)) return value;
    if ((before & 1) != 0 && SearchArray(spare_.load(std::memory_order_acquire), key, &value)) return value;
    std::atomic_thread_fence(std::memory_order_acquire);
    // Absent is certain only when no growth overlapped the search: 4 before and 4 after ends it,
    // while 5 before, or 4 before and 5 after, means a node may have been between arrays and the
    // search starts over.
    if ((before & 1) == 0 && growth_sequence_.load(std::memory_order_relaxed) == before) return nullptr;
    std::this_thread::yield();
  }
}

uint32_t CMapPtr::BucketCount() const {
  const Array* array = primary_.load(std::memory_order_acquire);
  return array == nullptr ? 0 : array->Count();
}

uint32_t CMapPtr::SpareBucketCount() const {
  const Array* array = spare_.load(std::memory_order_acquire);
  return array == nullptr ? 0 : array->Count();
}

}  // namespace trelun
