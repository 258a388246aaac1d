/*
 * Keeps names as fixed-size keys in chained buckets that one locked writer at a time changes while
 * readers walk them without a lock. Insert, Remove and RemoveKey build a key with MakeKey and walk
 * its chain through FindForWrite under lock_; Find builds the same keys but reads nodes through
 * Node::Matches, which tries again when a node's version moved. Nodes are not unlinked one by one:
 * FreeNode zeroes the key in place and a later Insert refills the node. Insert needs a table from
 * Init first.
 */
#include "core/maps/map_string.h"

#include <cstring>
#include <new>

#include "core/common/dcheck.h"
#include "core/locks/lock_pair_scope.h"
#include "core/maps/chain_check.h"
#include "core/maps/first_bucket_count.h"
#include "core/maps/map_results.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/sync/seq_version.h"

namespace trelun {

// The key lives in atomic words so that readers may compare it while a
// writer rewrites it; the version moves around every rewrite.
struct CMapString::Node {
  static constexpr int kWords = sizeof(MapStringKey) / 8;

  SeqVersion version;
  std::atomic<uint64_t> key[kWords];
  std::atomic<void*> value{nullptr};
  std::atomic<Node*> next{nullptr};

  Node(const MapStringKey& k, void* v, Node* n) : value(v), next(n) { StoreKey(k); }

  void StoreKey(const MapStringKey& k) {
    uint64_t words[kWords];
    std::memcpy(words, k.text, sizeof words);
    for (int i = 0; i < kWords; ++i) key[i].store(words[i], std::memory_order_relaxed);
  }
  void LoadKey(MapStringKey* k) const {
    uint64_t words[kWords];
    for (int i = 0; i < kWords; ++i) words[i] = key[i].load(std::memory_order_relaxed);
    std::memcpy(k->text, words, sizeof words);
  }
  bool KeyEquals(const MapStringKey& k) const {
    uint64_t words[kWords];
    std::memcpy(words, k.text, sizeof words);
    for (int i = 0; i < kWords; ++i) {
      if (key[i].load(std::memory_order_relaxed) != words[i]) return false;
    }
    return true;
  }
  // On a little-endian machine the low byte of word 0 is text[0]. Insert refuses empty names, so a
  // zero there marks a removed entry.
  bool IsFree() const { return (key[0].load(std::memory_order_relaxed) & 0xFF) == 0; }

  // Writer side (under the map's lock): the key changes between two
  // version steps.
  void Rewrite(const MapStringKey& k, void* v) {
    version.WriteBegin();
    StoreKey(k);
    value.store(v, std::memory_order_release);
    version.WriteEnd();
  }

  // Reader side: true and the value when the node held `k` in one stable
  // version.
  bool Matches(const MapStringKey& k, void** v) const {
    for (;;) {
      uint32_t start = version.ReadBegin();
      bool equal = KeyEquals(k);
      void* found = value.load(std::memory_order_acquire);
      // Checked before a mismatch is believed as well: a key read halfway through a rewrite may
      // compare unequal although the node holds k. The caller's value is written only on a
      // confirmed match.
      if (!version.ReadValid(start)) continue;
      if (equal) *v = found;
      return equal;
    }
  }
};

namespace {

MapStringKey MakeKey(const char* name, bool upper) {
  // The zero fill matters: KeyEquals compares all 72 bytes, and HashKey stops at the first word
  // with a zero byte. Only a to z change case, and names that agree in their first 64 characters
  // share one key.
  MapStringKey key{};
  for (uint32_t i = 0; i < kMapStringKeyChars && name[i] != '\0'; ++i) {
    char c = name[i];
    key.text[i] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

}  // namespace

uint32_t CMapString::HashKey(const MapStringKey& key, uint32_t n) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0;
  for (uint32_t i = 0; i < kMapStringKeyChars; i += 8) {
    uint64_t word;
    std::memcpy(&word, key.text + i, sizeof word);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
    // The key is zero-padded: a word with a zero byte is its last one.
    if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) break;
  }
  // The multiply carries low bits up into the top half, which alone picks the bucket: a top half
  // of 0xC0000000 gives bucket 6 of 8, or 48 of 64.
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  // The top 32 bits scaled into [0, n): no modulo, and any n serves.
  return static_cast<uint32_t>(((h >> 32) * n) >> 32);
}

CMapString::~CMapString() { RemoveAll(); }

int32_t CMapString::Init(uint32_t n) {
  // RemoveAll takes the lock itself, so it runs before the lock is taken here. If Create then
  // fails, table_ stays null and Insert answers kNotInitialised.
  RemoveAll();
  LockPairScope hold(lock_);
  Array* array = Array::Create(FirstBucketCount(n));
  if (array == nullptr) return map_result::kOutOfMemory;
  table_.store(array, std::memory_order_release);
  return map_result::kOk;
}

void CMapString::RemoveAll() {
  LockPairScope hold(lock_);
  growth_.RetireSpare();
  count_.store(0, std::memory_order_relaxed);
  Array* old = table_.exchange(nullptr, std::memory_order_acq_rel);
  if (old != nullptr) RetireMemory(old, &Array::DestroyWithChains);
}

void CMapString::Clear() {
  LockPairScope hold(lock_);
  Array* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return;
  count_.store(0, std::memory_order_relaxed);
  RetireAllChains(*array);
}

uint32_t CMapString::BucketCount() const {
  const Array* array = table_.load(std::memory_order_acquire);
  return array == nullptr ? 0 : array->Count();
}

// Call with the lock held, which is why relaxed loads are enough. On a miss the whole chain was
// walked: for the chain free, A, free, a search for B gives length 3 and the first node as
// free_node. On a hit length is not written.
CMapString::Node* CMapString::FindForWrite(Array& array, const MapStringKey& key, Node** free_node,
                                           uint32_t* length) const {
  if (free_node != nullptr) *free_node = nullptr;
  uint32_t walked = 0;
  for (Node* n = array.Head(HashKey(key, array.Count())).load(std::memory_order_relaxed); n != nullptr;
       n = n->next.load(std::memory_order_relaxed), ++walked) {
    if (n->IsFree()) {
      if (free_node != nullptr && *free_node == nullptr) *free_node = n;
    } else if (n->KeyEquals(key)) {
      return n;
    }
  }
  if (length != nullptr) *length = walked;
  return nullptr;
}

// Needs the lock and a table that is not null. Nodes keep no hash, so bucket_of hashes each stored
// key again for the count it is given. A size that cannot go up returns true with nothing changed.
bool CMapString::Grow() {
  const uint32_t n = table_.load(std::memory_order_relaxed)->Count();
  const uint32_t m = GrowOnLongChains::GrownBucketCount(n);
  if (m <= n) return true;
  auto bucket_of = [](const Node& node, uint32_t count) {
    MapStringKey key;
    node.LoadKey(&key);
    return HashKey(key, count);
  };
  auto is_free = [](const Node& node) { return node.IsFree(); };
  return GrowChainTable(table_, growth_, m, bucket_of, is_free, [](bool) {});
}

int32_t CMapString::Insert(const char* name, void* value, int32_t keep_case) {
  if (name == nullptr || name[0] == '\0') return map_result::kBadArgument;
  MapStringKey key = MakeKey(name, keep_case == 0);
  LockPairScope hold(lock_);
  Array* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return map_result::kNotInitialised;
  Node* free_node = nullptr;
  uint32_t length = 0;
  if (Node* present = FindForWrite(*array, key, &free_node, &length)) {
    // The replaced value is neither returned nor freed, and the count stays as it was.
    present->value.store(value, std::memory_order_release);
    return map_result::kKeyPresent;
  }
  if (free_node != nullptr) {
    free_node->Rewrite(key, value);
  } else {
    // Reached only when the chain has no free node, so length counts live entries here.
    if (length >= GrowOnLongChains::kGrowAtChainLength) {
      // A table that cannot grow now still takes the entry in its long chain.
      if (Grow()) array = table_.load(std::memory_order_relaxed);
    }
    // Hashed against the current table, because a growth changes both the array and the key's
    // bucket.
    std::atomic<Node*>& head = array->Head(HashKey(key, array->Count()));
    Node* node = new (std::nothrow) Node(key, value, head.load(std::memory_order_relaxed));
    if (node == nullptr) return map_result::kOutOfMemory;
    // Linking comes last: key, value and next are already set when a reader can first reach the
    // node.
    head.store(node, std::memory_order_release);
  }
  count_.fetch_add(1, std::memory_order_relaxed);
  return map_result::kOk;
}

// Relies on the caller's EpochGuard to keep the nodes alive during the walk; *value is set only on
// a hit.
bool CMapString::FindNode(const MapStringKey& key, void** value) const {
  auto ready = [this] { return table_.load(std::memory_order_acquire) != nullptr; };
  auto search = [&key, value](const Array* array) {
    if (array == nullptr) return false;
    for (const Node* n = array->Head(HashKey(key, array->Count())).load(std::memory_order_acquire); n != nullptr;
         n = n->next.load(std::memory_order_acquire)) {
      if (n->Matches(key, value)) return true;
    }
    return false;
  };
  return SearchGrowingTable(table_, growth_, ready, search);
}

void* CMapString::Find(const char* name) const {
  if (name == nullptr || name[0] == '\0') return nullptr;
  EpochGuard guard;
  void* value = nullptr;
  // The upper-cased key wins: with "ABC" and a keep-case "Abc" both held, Find of "Abc" returns
  // the value of "ABC". An entry that holds null reads as absent.
  if (FindNode(MakeKey(name, true), &value)) return value;
  if (FindNode(MakeKey(name, false), &value)) return value;
  return nullptr;
}

void* CMapString::Remove(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  LockPairScope hold(lock_);
  Array* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return nullptr;
  Node* node = FindForWrite(*array, MakeKey(name, true), nullptr, nullptr);
  if (node == nullptr) node = FindForWrite(*array, MakeKey(name, false), nullptr, nullptr);
  return FreeNode(node);
}

void* CMapString::RemoveKey(const char* name, int32_t keep_case, const void* value) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  LockPairScope hold(lock_);
  Array* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return nullptr;
  Node* node = FindForWrite(*array, MakeKey(name, keep_case == 0), nullptr, nullptr);
  // The comparison and the removal share one hold of the lock, so a value that another thread's
  // Insert has just put in is not removed in place of the expected one.
  if (node != nullptr && value != nullptr && node->value.load(std::memory_order_relaxed) != value) return nullptr;
  return FreeNode(node);
}

// Needs the lock, and accepts null so that the callers can pass on a failed search. The node stays
// linked, so a reader standing on it can still follow next.
void* CMapString::FreeNode(Node* node) {
  if (node == nullptr) return nullptr;
  void* value = node->value.load(std::memory_order_relaxed);
  node->Rewrite(MapStringKey{}, value);
  count_.fetch_sub(1, std::memory_order_relaxed);
  return value;
}

int32_t CMapString::GetCount() const {
  LockPairScope hold(lock_);
  const Array* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return 0;
  int32_t live = 0;
  for (uint32_t b = 0; b < array->Count(); ++b) {
    for (const Node* n = array->Head(b).load(std::memory_order_relaxed); n != nullptr;
         n = n->next.load(std::memory_order_relaxed)) {
      if (!n->IsFree()) ++live;
    }
  }
  return live;
}

// A bucket equal to Count() is allowed and gives null; GetNext passes it after the last bucket.
const CMapString::Node* CMapString::FirstLiveFrom(const Array* array, uint32_t bucket) const {
  for (uint32_t b = bucket; b < array->Count(); ++b) {
    for (const Node* n = array->Head(b).load(std::memory_order_acquire); n != nullptr;
         n = n->next.load(std::memory_order_acquire)) {
      if (!n->IsFree()) return n;
    }
  }
  return nullptr;
}

const CMapString::Node* CMapString::GetFirst() const {
  const Array* array = table_.load(std::memory_order_acquire);
  return array == nullptr ? nullptr : FirstLiveFrom(array, 0);
}

void CMapString::GetNext(const Node* node, MapStringKey* key, void** value, const Node** next) const {
  TRELUN_DCHECK(node != nullptr);
  node->LoadKey(key);
  *value = node->value.load(std::memory_order_acquire);
  *next = nullptr;
  for (const Node* n = node->next.load(std::memory_order_acquire); n != nullptr;
       n = n->next.load(std::memory_order_acquire)) {
    if (!n->IsFree()) {
      *next = n;
      return;
    }
  }
  const Array* array = table_.load(std::memory_order_acquire);
  // Nodes carry no bucket number, so it is worked out from the copied key: a key in bucket 5 of 8
  // resumes the search at bucket 6.
  if (array != nullptr) *next = FirstLiveFrom(array, HashKey(*key, array->Count()) + 1);
}

bool CMapString::CheckInvariants() const {
  LockPairScope hold(lock_);
  if (!growth_.Settled()) return false;
  const Array* array = table_.load(std::memory_order_relaxed);
  if (array == nullptr) return Count() == 0;
  auto head_of = [array](uint32_t b) { return array->Head(b).load(std::memory_order_relaxed); };
  auto judge = [array](const Node& n, uint32_t b) {
    if (n.version.WriteOpen()) return NodeCheck::kBroken;
    // Free nodes are judged before the bucket test, since a zeroed key hashes to bucket 0
    // whichever chain its node is in.
    if (n.IsFree()) return NodeCheck::kFree;
    MapStringKey key;
    n.LoadKey(&key);
    return HeldIn(HashKey(key, array->Count()) == b);
  };
  uint32_t live = 0;
  return CheckChains(array->Count(), head_of, AtomicNext{}, judge, &live) && live == static_cast<uint32_t>(Count());
}

}  // namespace trelun
