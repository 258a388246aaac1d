#pragma once
// The walk behind the maps' CheckInvariants (for tests and debug builds):
// one chain, node by node, with a second walker at twice the pace, so a
// chain that runs in a circle is told apart from a long one without
// knowing how many nodes the map holds.
#include <atomic>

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

}  // namespace trelun
