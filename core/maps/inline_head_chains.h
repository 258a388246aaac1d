#pragma once
// Bucket arrays whose heads are entries themselves: an empty head takes the
// first entry of its bucket, later entries go into nodes linked directly
// behind the head. Shared by the data-id set and the value-key hash map.
//
// Node is a trivially copyable entry with a `next` link; Empty(node) tells a
// free head. Nodes come from a free list first, then from the map's pool,
// and never go back to the pool one by one.
#include <cstdint>

#include "core/maps/chain_check.h"
#include "core/maps/map_pool.h"

namespace trelun {

template <typename Node, bool (*Empty)(const Node&)>
class InlineHeadChains {
 public:
  // Puts `item` into bucket b; false (nothing changed) without memory.
  static bool Place(Node* heads, uint32_t b, const Node& item, Node*& free_list, MapPool& pool) {
    Node& head = heads[b];
    if (Empty(head)) {
      Node* next = head.next;
      head = item;
      head.next = next;
      return true;
    }
    Node* node = TakeNode(free_list, pool);
    if (node == nullptr) return false;
    *node = item;
    node->next = head.next;
    head.next = node;
    return true;
  }

  // Copies every entry of the `old_buckets` heads of `old` into `fresh`
  // (zeroed, `fresh_buckets` buckets), placing each by bucket_of(entry,
  // fresh_buckets). On success the old chain nodes join the free list; on
  // failure `old` is untouched and the nodes taken so far go back to the
  // free list. The arrays themselves belong to the caller.
  template <typename BucketOf>
  static bool Rehash(const Node* old, uint32_t old_buckets, Node* fresh, uint32_t fresh_buckets,
                     BucketOf bucket_of, Node*& free_list, MapPool& pool) {
    for (uint32_t b = 0; b < old_buckets; ++b) {
      for (const Node* n = &old[b]; n != nullptr && !Empty(*n); n = n->next) {
        if (!Place(fresh, bucket_of(*n, fresh_buckets), *n, free_list, pool)) {
          ReleaseChains(fresh, fresh_buckets, free_list);
          return false;
        }
      }
    }
    ReleaseChains(old, old_buckets, free_list);
    return true;
  }

  // For invariant checks: true when every entry of the `buckets` heads
  // sits in the bucket bucket_of(entry, buckets) selects, no chain runs in
  // a circle and no empty head has a chain behind it. *entries counts them.
  template <typename BucketOf>
  static bool Check(const Node* heads, uint32_t buckets, BucketOf bucket_of, uint32_t* entries) {
    auto judge = [&](const Node& n, uint32_t b) {
      if (Empty(n)) return &n == &heads[b] && n.next == nullptr ? NodeCheck::kFree : NodeCheck::kBroken;
      return HeldIn(bucket_of(n, buckets) == b);
    };
    return CheckChains(buckets, [heads](uint32_t b) { return &heads[b]; }, PlainNext{}, judge, entries);
  }

 private:
  static Node* TakeNode(Node*& free_list, MapPool& pool) {
    if (free_list == nullptr) return static_cast<Node*>(pool.Alloc(sizeof(Node)));
    Node* node = free_list;
    free_list = node->next;
    return node;
  }

  // Hands every chain node (not the heads) to the free list.
  static void ReleaseChains(const Node* heads, uint32_t buckets, Node*& free_list) {
    for (uint32_t b = 0; b < buckets; ++b) {
      for (Node* n = heads[b].next; n != nullptr;) {
        Node* next = n->next;
        n->next = free_list;
        free_list = n;
        n = next;
      }
    }
  }
};

}  // namespace trelun
