#pragma once
// Bucket arrays of the chained maps that one thread owns: plain heap arrays
// of chain heads whose nodes come one by one from the heap.
#include <cstdint>
#include <cstdlib>

#include "core/maps/first_bucket_count.h"

namespace trelun {

// A zeroed array of n buckets (8 when n is below 9); null without memory.
template <typename Node>
Node** CreatePlainBuckets(uint32_t n, int32_t* count) {
  uint32_t buckets = FirstBucketCount(n);
  auto** array = static_cast<Node**>(std::calloc(buckets, sizeof(Node*)));
  *count = array == nullptr ? 0 : static_cast<int32_t>(buckets);
  return array;
}

// Frees every node of every chain and the array; both fields end empty.
template <typename Node>
void DestroyPlainBuckets(Node**& buckets, int32_t& count) {
  if (buckets == nullptr) return;
  for (int32_t b = 0; b < count; ++b) {
    for (Node* n = buckets[b]; n != nullptr;) {
      Node* next = n->next;
      delete n;
      n = next;
    }
  }
  std::free(buckets);
  buckets = nullptr;
  count = 0;
}

// Moves every node of the `count` chains of `from` to the head of the chain
// of `into` that bucket_of(node) selects (a growth); `from` is left as it
// was, its chains no longer to be walked.
template <typename Node, typename BucketOf>
void RelinkPlainChains(Node* const* from, uint32_t count, Node** into, BucketOf bucket_of) {
  for (uint32_t b = 0; b < count; ++b) {
    for (Node* n = from[b]; n != nullptr;) {
      Node* next = n->next;
      Node*& head = into[bucket_of(*n)];
      n->next = head;
      head = n;
      n = next;
    }
  }
}

}  // namespace trelun
