/*
 * Items are packed from the bottom of each page and never straddle two pages, so a page's leftover
 * tail bytes go unused. Push moves to a further page only when the current one is full, and Pop
 * steps back as soon as a further page loses its last item. While count_ is above zero the top
 * item therefore ends at used_ in the current page, which Pop and Top rely on. Init must run
 * before the first Push.
 */
#include "core/lists/item_stack.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"

namespace trelun {

namespace {
constexpr int32_t kFirstPageArrayCapacity = 8;
constexpr int32_t kPageArrayGrowth = 4;
constexpr uint32_t kMostFurtherPages = 0xFFFF;
}  // namespace

void CItemStack::Init(void* buffer, uint32_t page_size, uint32_t item_size, uint32_t by_pointer) {
  Free();
  top_ = 0;
  page_capacity_ = 0;
  if (buffer != nullptr || page_size == 0) {
    first_page_ = static_cast<uint8_t*>(buffer);
  } else {
    first_page_ = static_cast<uint8_t*>(std::malloc(page_size));
    owns_first_page_ = first_page_ != nullptr;
    // Page size 0 makes each later Push return kOutOfMemory instead of writing through null.
    if (first_page_ == nullptr) page_size = 0;
  }
  page_size_ = page_size;
  by_pointer_ = by_pointer;
  item_size_ = by_pointer != 0 ? static_cast<uint32_t>(sizeof(void*)) : item_size;
  used_ = 0;
  count_ = 0;
  items_per_page_ = item_size_ == 0 ? 0 : static_cast<int32_t>(page_size_ / item_size_);
}

bool CItemStack::OpenNextPage() {
  if (top_ >= kMostFurtherPages) return false;
  if (top_ == page_capacity_) {
    int32_t capacity = page_capacity_ == 0 ? kFirstPageArrayCapacity : page_capacity_ * kPageArrayGrowth;
    // Zeroed entries mark pages not yet allocated; the null test below and Free depend on that.
    auto** array = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(capacity), sizeof(uint8_t*)));
    if (array == nullptr) return false;
    if (pages_ != nullptr) std::memcpy(array, pages_, sizeof(uint8_t*) * top_);
    std::free(pages_);
    pages_ = array;
    page_capacity_ = capacity;
  }
  if (pages_[top_] == nullptr) {
    pages_[top_] = static_cast<uint8_t*>(std::malloc(page_size_));
    if (pages_[top_] == nullptr) return false;
  }
  ++top_;
  used_ = 0;
  return true;
}

int32_t CItemStack::Push(const void* item) {
  if (item_size_ == 0 || page_size_ < item_size_) return kOutOfMemory;
  if (page_size_ < used_ + item_size_ && !OpenNextPage()) return kOutOfMemory;
  uint8_t* slot = CurrentPage() + used_;
  if (by_pointer_ != 0) {
    std::memcpy(slot, &item, sizeof item);
  } else {
    std::memcpy(slot, item, item_size_);
  }
  ++count_;
  used_ += item_size_;
  return kOk;
}

void* CItemStack::ItemResult(uint8_t* address) const {
  if (by_pointer_ == 0) return address;
  void* stored;
  std::memcpy(&stored, address, sizeof stored);
  return stored;
}

void* CItemStack::Pop() {
  if (count_ == 0) return nullptr;
  uint8_t* address = CurrentPage() + used_ - item_size_;
  --count_;
  if (used_ > item_size_) {
    used_ -= item_size_;
  } else if (top_ > 0) {
    --top_;
    // The page below was full: with 100-byte pages and 24-byte items used_ returns to 96, not 100.
    used_ = item_size_ * static_cast<uint32_t>(items_per_page_);
  } else {
    count_ = 0;
    used_ = 0;
  }
  return ItemResult(address);
}

void* CItemStack::Top() const {
  return count_ == 0 ? nullptr : ItemResult(CurrentPage() + used_ - item_size_);
}

void* CItemStack::GetAt(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  // Counted from the bottom: with 10 items, 4 to a page, index 3 is position 6, slot 2 of page 1.
  auto position = static_cast<uint32_t>(count_ - 1 - index);
  auto per_page = static_cast<uint32_t>(items_per_page_);
  return ItemResult(PageAt(position / per_page) + (position % per_page) * item_size_);
}

void CItemStack::Free() {
  if (owns_first_page_) std::free(first_page_);
  owns_first_page_ = false;
  if (pages_ != nullptr) {
    // Runs to the capacity, not top_, because popped pages stay allocated. Counts and first_page_
    // keep their old values, so Init or FreeAndReset must come before further use.
    for (int32_t i = 0; i < page_capacity_; ++i) std::free(pages_[i]);
    std::free(pages_);
    pages_ = nullptr;
  }
}

void CItemStack::FreeAndReset() {
  Free();
  first_page_ = nullptr;
  page_size_ = item_size_ = used_ = by_pointer_ = 0;
  page_capacity_ = items_per_page_ = count_ = 0;
  top_ = 0;
}

}  // namespace trelun
