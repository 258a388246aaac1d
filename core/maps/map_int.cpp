/*
 * Maps non-zero 32-bit keys to int32 values in buckets whose first node lies inside the table's
 * own memory block. Writers take lock_, find the bucket with HeadOf, search it with FindForWrite
 * and add through StoreNew; Find walks the same chains under an EpochGuard without the lock. Key 0
 * marks a free node, which stays linked for reuse. A table is detached before it is handed to
 * RetireMemory, because finds that began earlier may still be walking it.
 */
#include "core/maps/map_int.h"

#include <cstdlib>
#include <new>

#include "core/common/dcheck.h"
#include "core/locks/lock_pair_scope.h"
#include "core/maps/chain_check.h"
#include "core/maps/first_bucket_count.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

// The bucket count, then the inline heads.
struct CMapInt::HeadArray {
  uint32_t count;
  // Brings the header to 8 bytes, so that the nodes placed right behind it are aligned for their
  // next pointers.
  uint32_t reserved;

  Node* Heads() { return reinterpret_cast<Node*>(this + 1); }
  const Node* Heads() const { return reinterpret_cast<const Node*>(this + 1); }

  static HeadArray* Create(uint32_t n) {
    void* memory = std::malloc(sizeof(HeadArray) + sizeof(Node) * size_t{n});
    if (memory == nullptr) return nullptr;
    auto* array = new (memory) HeadArray{n, 0};
    // Each head starts as a free node with key 0, so the first insert into a bucket fills the head
    // and allocates nothing.
    for (uint32_t b = 0; b < n; ++b) new (&array->Heads()[b]) Node(0, 0, nullptr);
    return array;
  }

  // A retire function: the overflow nodes, then the array.
  static void Destroy(void* memory) {
    auto* array = static_cast<HeadArray*>(memory);
    for (uint32_t b = 0; b < array->count; ++b) {
      // Deletion starts behind the head: the heads belong to the malloc block and go with it,
      // while the overflow nodes were made one by one with new.
      Node* n = array->Heads()[b].next.load(std::memory_order_relaxed);
      while (n != nullptr) {
        Node* next = n->next.load(std::memory_order_relaxed);
        delete n;
        n = next;
      }
    }
    std::free(array);
  }
};

CMapInt::~CMapInt() { RemoveAll(); }

int32_t CMapInt::Init(uint32_t n) {
  RemoveAll();
  LockPairScope hold(lock_);
  HeadArray* array = HeadArray::Create(FirstBucketCount(n));
  if (array == nullptr) return map_result::kOutOfMemory;
  // The release store comes after the heads are built, so a find that loads the pointer with
  // acquire sees finished nodes.
  table_.store(array, std::memory_order_release);
  return map_result::kOk;
}

void CMapInt::RemoveAll() {
  LockPairScope hold(lock_);
  count_.store(0, std::memory_order_relaxed);
  HeadArray* old = table_.exchange(nullptr, std::memory_order_acq_rel);
  if (old != nullptr) RetireMemory(old, &HeadArray::Destroy);
}

uint32_t CMapInt::BucketCount() const {
  const HeadArray* array = table_.load(std::memory_order_acquire);
  return array == nullptr ? 0 : array->count;
}

// Null without a table. The node returned can be used only while the caller holds the lock or an
// EpochGuard, as RemoveAll may retire the array.
CMapInt::Node* CMapInt::HeadOf(uint32_t key) const {
  HeadArray* array = table_.load(std::memory_order_acquire);
  return array == nullptr ? nullptr : &array->Heads()[HashKeyToBucket(key, array->count)];
}

CMapInt::Node* CMapInt::FindForWrite(Node& head, uint32_t key, Node** free_node) {
  *free_node = nullptr;
  // The search goes to the end of the chain even after a free node, because the key may sit behind
  // it; stopping early could store the key twice. The key must not be 0, which would match a free
  // node as if it were an entry.
  for (Node* n = &head; n != nullptr; n = n->next.load(std::memory_order_relaxed)) {
    uint32_t k = n->key.load(std::memory_order_relaxed);
    if (k == key) return n;
    if (k == 0 && *free_node == nullptr) *free_node = n;
  }
  return nullptr;
}

bool CMapInt::StoreNew(Node& head, Node* free_node, uint32_t key, int32_t value) {
  if (free_node != nullptr) {
    free_node->Reuse(key, value);
  } else {
    Node* node = new (std::nothrow) Node(key, value, head.next.load(std::memory_order_relaxed));
    if (node == nullptr) return false;
    // The head cannot move, so a new node goes in second place: head, new node, then the former
    // rest. Its own next is set before this store, so a find sees either the old chain or the
    // complete new one.
    head.next.store(node, std::memory_order_release);
  }
  count_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

int32_t CMapInt::Insert(uint32_t key, int32_t value) {
  if (key == 0) return map_result::kBadArgument;
  LockPairScope hold(lock_);
  Node* head = HeadOf(key);
  if (head == nullptr) return map_result::kNotInitialised;
  Node* free_node = nullptr;
  if (Node* present = FindForWrite(*head, key, &free_node)) {
    present->value.store(value, std::memory_order_release);
    return map_result::kKeyPresent;
  }
  return StoreNew(*head, free_node, key, value) ? map_result::kOk : map_result::kOutOfMemory;
}

int32_t CMapInt::Remove(uint32_t key) {
  LockPairScope hold(lock_);
  Node* head = HeadOf(key);
  if (head == nullptr) return 0;
  Node* free_node = nullptr;
  Node* present = key == 0 ? nullptr : FindForWrite(*head, key, &free_node);
  // The result is 0 without a table and -1 for an absent key, so a removed value of 0 or -1 looks
  // the same to the caller.
  if (present == nullptr) return -1;
  // Only the key is cleared. The value can still be read below, since reusing the node needs the
  // lock held here.
  present->key.store(0, std::memory_order_release);
  count_.fetch_sub(1, std::memory_order_relaxed);
  return present->value.load(std::memory_order_relaxed);
}

bool CMapInt::Find(uint32_t key, int32_t* value) const {
  if (key == 0) return false;
  // The guard must exist before HeadOf loads the table; otherwise the array could be freed between
  // that load and the walk.
  EpochGuard guard;
  const Node* head = HeadOf(key);
  return head != nullptr && FindInSharedChain(head, key, value);
}

void CMapInt::Increment(uint32_t key) {
  if (key == 0) return;
  LockPairScope hold(lock_);
  Node* head = HeadOf(key);
  if (head == nullptr) return;
  Node* free_node = nullptr;
  if (Node* present = FindForWrite(*head, key, &free_node)) {
    // An absent key starts at 1 below, so three calls on a new key leave 3.
    present->value.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  // Without memory for a node the key stays absent, as the contract says.
  (void)StoreNew(*head, free_node, key, 1);
}

void CMapInt::ClearValue(uint32_t key) {
  if (key == 0) return;
  LockPairScope hold(lock_);
  Node* head = HeadOf(key);
  Node* free_node = nullptr;
  if (Node* present = head == nullptr ? nullptr : FindForWrite(*head, key, &free_node)) {
    // The entry stays present with value 0 and still counts, unlike after Remove.
    present->value.store(0, std::memory_order_release);
  }
}

// Frees every entry but keeps the table and its overflow nodes, so later inserts can reuse them;
// nothing is retired.
void CMapInt::ResetAll() {
  LockPairScope hold(lock_);
  HeadArray* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return;
  for (uint32_t b = 0; b < array->count; ++b) {
    for (Node* n = &array->Heads()[b]; n != nullptr; n = n->next.load(std::memory_order_relaxed)) {
      // Value first: a find may then see the key with 0, never a stale key
      // with the value of a later entry.
      n->value.store(0, std::memory_order_release);
      n->key.store(0, std::memory_order_release);
    }
  }
  count_.store(0, std::memory_order_relaxed);
}

const CMapInt::Node* CMapInt::FirstLiveFrom(const HeadArray* array, uint32_t bucket) const {
  for (uint32_t b = bucket; b < array->count; ++b) {
    for (const Node* n = &array->Heads()[b]; n != nullptr; n = n->next.load(std::memory_order_acquire)) {
      if (n->key.load(std::memory_order_acquire) != 0) return n;
    }
  }
  return nullptr;
}

// Takes neither the lock nor a guard. A caller that iterates while Init or RemoveAll may run must
// hold an EpochGuard around the whole walk.
const CMapInt::Node* CMapInt::GetFirst() const {
  const HeadArray* array = table_.load(std::memory_order_acquire);
  return array == nullptr ? nullptr : FirstLiveFrom(array, 0);
}

void CMapInt::GetNext(const Node* node, uint32_t* key, int32_t* value, const Node** next) const {
  TRELUN_DCHECK(node != nullptr);
  uint32_t k;
  node->ReadBoth(&k, value);
  *key = k;
  *next = nullptr;
  for (const Node* n = node->next.load(std::memory_order_acquire); n != nullptr;
       n = n->next.load(std::memory_order_acquire)) {
    if (n->key.load(std::memory_order_acquire) != 0) {
      *next = n;
      return;
    }
  }
  const HeadArray* array = table_.load(std::memory_order_acquire);
  // Nodes do not record their bucket, so it is worked out from the key. After bucket 3 of 8 the
  // walk goes on at 4; after bucket 7 it starts at 8, where FirstLiveFrom finds nothing and
  // returns null.
  if (array != nullptr) *next = FirstLiveFrom(array, HashKeyToBucket(k, array->count) + 1);
}

bool CMapInt::CheckInvariants() const {
  LockPairScope hold(lock_);
  const HeadArray* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return Count() == 0;
  auto head_of = [array](uint32_t b) { return &array->Heads()[b]; };
  auto judge = [array](const Node& n, uint32_t b) {
    const uint32_t k = n.key.load(std::memory_order_relaxed);
    // Writers hold the lock taken above, so a version still open here belongs to a write that was
    // not finished.
    if (n.version.WriteOpen()) return NodeCheck::kBroken;
    return k == 0 ? NodeCheck::kFree : HeldIn(HashKeyToBucket(k, array->count) == b);
  };
  uint32_t live = 0;
  return CheckChains(array->count, head_of, AtomicNext{}, judge, &live) && live == Count();
}

}  // namespace trelun
