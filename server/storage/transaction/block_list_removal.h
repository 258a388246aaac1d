#pragma once
// Taking one node off a table's singly linked list of blocks (head to
// tail through `next`), wherever it stands; the node's own link is left
// as it is, for a reader standing on it.
namespace trelun {

template <typename Node>
void TakeOffBlockList(Node*& head, Node*& tail, Node* node) {
  Node** link = &head;
  Node* before = nullptr;
  while (*link != nullptr && *link != node) {
    before = *link;
    link = &(*link)->next;
  }
  if (*link == node) *link = node->next;
  if (tail == node) tail = before;
}

}  // namespace trelun
