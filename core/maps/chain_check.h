#pragma once
// The walk behind the maps' CheckInvariants (for tests and debug builds):
// each chain node by node, with a second walker at twice the pace, so a
// chain that runs in a circle is told apart from a long one without
// knowing how many nodes the map holds.
#include <atomic>
#include <cstdint>

namespace trelun {

// Calls visit(node) for each node of the chain from `head`, following
// next(node); false as soon as visit answers false or the chain turns out
// to run in a circle.
template <typename Node, typename Next, typename Visit>
bool VisitChain(Node* head, Next next, Visit visit) {
  Node* fast = head;
  for (Node* slow = head; slow != nullptr; slow = next(slow)) {
    if (!visit(*slow)) return false;
    if (fast != nullptr) fast = next(fast);
    if (fast != nullptr) fast = next(fast);
    if (fast != nullptr && fast == next(slow)) return false;
  }
  return true;
}

// next(node) for nodes whose link is an atomic.
struct AtomicNext {
  template <typename Node>
  Node* operator()(Node* node) const {
    return node->next.load(std::memory_order_acquire);
  }
};

// next(node) for nodes whose link is a plain pointer.
struct PlainNext {
  template <typename Node>
  Node* operator()(Node* node) const {
    return node->next;
  }
};

// What a check makes of one node.
enum class NodeCheck { kFree, kHeld, kBroken };

// A held node: sound when it sits in the bucket its key selects.
inline NodeCheck HeldIn(bool its_bucket) { return its_bucket ? NodeCheck::kHeld : NodeCheck::kBroken; }

// Walks the chains of a table of `buckets` buckets, head_of(b) the first
// node of bucket b, judging each node by judge(node, b): true when no node
// is broken and no chain runs in a circle. *held counts the nodes held.
template <typename HeadOf, typename Next, typename Judge>
bool CheckChains(uint32_t buckets, HeadOf head_of, Next next, Judge judge, uint32_t* held) {
  *held = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    const bool sound = VisitChain(head_of(b), next, [&](const auto& node) {
      const NodeCheck verdict = judge(node, b);
      if (verdict == NodeCheck::kHeld) ++*held;
      return verdict != NodeCheck::kBroken;
    });
    if (!sound) return false;
  }
  return true;
}

}  // namespace trelun
