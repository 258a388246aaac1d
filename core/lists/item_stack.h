#pragma once
// A paged stack of fixed-size items. The first page is often a buffer on
// its owner's stack; further pages come from the heap and stay allocated
// after pops, so a stack that grows and shrinks repeatedly allocates each
// page once. In by-pointer mode the items are pointers: Push stores the
// pointer it is given and the readers return it instead of the item's
// address. One thread owns a stack.
#include <cstdint>

namespace trelun {

class CItemStack {
 public:
  CItemStack() = default;
  ~CItemStack() { Free(); }
  CItemStack(const CItemStack&) = delete;
  CItemStack& operator=(const CItemStack&) = delete;

  // Frees what an earlier use owned, then starts empty. With a buffer (or
  // a page size of 0) the first page is the buffer; else a first page of
  // page_size bytes is allocated (page size 0 when that fails).
  void Init(void* buffer, uint32_t page_size, uint32_t item_size, uint32_t by_pointer);
  // kOk, or kOutOfMemory when a page cannot be had or a page cannot hold
  // one item; the stack is then unchanged. In by-pointer mode `item` is the
  // pointer kept.
  [[nodiscard]] int32_t Push(const void* item);
  // The top item, removed; it stays readable until the next push. Null
  // when empty.
  void* Pop();
  void* Top() const;
  // The item `index` places below the top (0 is the top); null past the end.
  void* GetAt(int32_t index) const;
  // Frees the owned first page, the further pages and the page array.
  void Free();
  // Free, then every field back to zero.
  void FreeAndReset();

  int32_t Count() const { return count_; }
  uint32_t PagesInUse() const { return top_; }
  int32_t PageArrayCapacity() const { return page_capacity_; }

 private:
  uint8_t* CurrentPage() const { return top_ == 0 ? first_page_ : pages_[top_ - 1]; }
  uint8_t* PageAt(uint32_t index) const { return index == 0 ? first_page_ : pages_[index - 1]; }
  void* ItemResult(uint8_t* address) const;
  // Makes the next page current; false (nothing changed) without memory.
  bool OpenNextPage();

  uint8_t* first_page_ = nullptr;
  uint32_t page_size_ = 0;
  uint32_t item_size_ = 0;
  uint8_t** pages_ = nullptr;   // further pages; kept after pops
  int32_t page_capacity_ = 0;   // 0, then 8, then x4
  uint16_t top_ = 0;            // further pages in use
  int32_t items_per_page_ = 0;
  int32_t count_ = 0;
  uint32_t used_ = 0;           // bytes used in the current page
  uint32_t by_pointer_ = 0;
  bool owns_first_page_ = false;
};

}  // namespace trelun
