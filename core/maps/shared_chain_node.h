#pragma once
// The node of the chained maps whose finds take no lock. Every field that a
// reader loads is an atomic. A new node's fields are written before the one
// release store that links it. A removed node keeps its place in the chain
// with the map's free-mark key and is later given another key in place
// (Reuse); its version moves around that change, so a reader that loaded
// the key and the value on either side of one or more reuses never takes
// one key's value for another's. Marking a node free needs no version step:
// the key then only stops matching, and a reader that still saw the old
// key saw a value written for it.
#include <atomic>
#include <cstdint>

#include "core/sync/seq_version.h"

namespace trelun {

// The default of ReadIfHolds' pause point: nothing.
struct NoReadPause {
  void operator()() const {}
};

template <typename Key, typename Value>
struct SharedChainNode {
  SeqVersion version;
  std::atomic<Key> key;
  std::atomic<Value> value;
  std::atomic<SharedChainNode*> next;

  SharedChainNode(Key k, Value v, SharedChainNode* n) : key(k), value(v), next(n) {}

  // Writer side, under the map's lock: gives a free node a new key and value.
  void Reuse(Key k, Value v) {
    version.WriteBegin();
    value.store(v, std::memory_order_release);
    key.store(k, std::memory_order_release);
    version.WriteEnd();
  }

  // Reader side: true and the value when the node holds `k`. A node that
  // holds another key answers false at once: a key that stays present keeps
  // its node, so a miss here needs no second look. `pause` runs after the
  // load of the key and after that of the value (tests stop a reader there).
  template <typename Pause = NoReadPause>
  bool ReadIfHolds(Key k, Value* v, Pause pause = {}) const {
    for (;;) {
      uint32_t start = version.ReadBegin();
      if (key.load(std::memory_order_acquire) != k) return false;
      pause();
      Value found = value.load(std::memory_order_acquire);
      pause();
      if (version.ReadValid(start)) {
        *v = found;
        return true;
      }
    }
  }

  // Reader side: the key and the value of one version (iteration).
  void ReadBoth(Key* k, Value* v) const {
    for (;;) {
      uint32_t start = version.ReadBegin();
      Key key_read = key.load(std::memory_order_acquire);
      Value value_read = value.load(std::memory_order_acquire);
      if (version.ReadValid(start)) {
        *k = key_read;
        *v = value_read;
        return;
      }
    }
  }
};

// Beside a 32-bit key the version takes what was padding before a pointer
// value; with a 32-bit value or a 64-bit key it adds eight bytes.
static_assert(sizeof(SharedChainNode<uint32_t, void*>) == 24);
static_assert(sizeof(SharedChainNode<int32_t, void*>) == 24);
static_assert(sizeof(SharedChainNode<uint32_t, int32_t>) == 24);
static_assert(sizeof(SharedChainNode<uint64_t, void*>) == 32);

// The value of the node of a chain that holds `key`.
template <typename Node, typename Key, typename Value>
bool FindInSharedChain(const Node* node, Key key, Value* value) {
  for (; node != nullptr; node = node->next.load(std::memory_order_acquire)) {
    if (node->ReadIfHolds(key, value)) return true;
  }
  return false;
}

}  // namespace trelun
