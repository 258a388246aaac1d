#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "core/lists/append_list.h"
#include "core/lists/inline_array.h"
#include "core/lists/item_stack.h"
#include "core/lists/pointer_stack.h"
#include "core/lists/ring_queue.h"

namespace trelun {
namespace {

struct Item16 {
  uint64_t a, b;
};

TEST(CItemStack, PagesBeyondTheFirstAreKeptAndReused) {
  alignas(8) uint8_t first[256];
  CItemStack stack;
  stack.Init(first, 256, 16, 0);
  for (uint64_t i = 0; i < 16; ++i) {
    Item16 item{i, ~i};
    ASSERT_EQ(stack.Push(&item), kOk);
  }
  EXPECT_EQ(stack.PagesInUse(), 0u);
  Item16 seventeenth{16, ~16ull};
  ASSERT_EQ(stack.Push(&seventeenth), kOk);
  EXPECT_EQ(stack.PagesInUse(), 1u);
  EXPECT_EQ(stack.PageArrayCapacity(), 8);
  EXPECT_EQ(static_cast<Item16*>(stack.GetAt(0))->a, 16u);
  EXPECT_EQ(static_cast<Item16*>(stack.GetAt(16))->a, 0u);
  EXPECT_EQ(stack.GetAt(17), nullptr);
  EXPECT_EQ(stack.GetAt(0), stack.Top());

  void* page_item = stack.Top();
  for (uint64_t i = 17; i-- > 0;) {
    auto* item = static_cast<Item16*>(stack.Pop());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->a, i);
    EXPECT_EQ(item->b, ~i);
  }
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Top(), nullptr);
  for (uint64_t i = 0; i < 17; ++i) {
    Item16 item{i, i};
    ASSERT_EQ(stack.Push(&item), kOk);
  }
  EXPECT_EQ(stack.Top(), page_item);  // the kept page serves again
}

TEST(CItemStack, ByPointerModeAndPageArrayGrowth) {
  CItemStack stack;
  stack.Init(nullptr, 64, 0, 1);  // 8 pointers a page, first page owned
  std::vector<int> values(400);
  for (int& v : values) ASSERT_EQ(stack.Push(&v), kOk);
  EXPECT_EQ(stack.PageArrayCapacity(), 128);  // 8, 32, 128
  EXPECT_EQ(stack.GetAt(0), stack.Top());
  EXPECT_EQ(stack.GetAt(399), &values[0]);
  for (int i = 399; i >= 0; --i) ASSERT_EQ(stack.Pop(), &values[static_cast<size_t>(i)]);
  stack.FreeAndReset();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Push(&values[0]), kOutOfMemory);  // no page to hold an item
}

template <typename List>
class AppendListTest : public testing::Test {};
using Lists = testing::Types<CUIntList, CPointerList>;
TYPED_TEST_SUITE(AppendListTest, Lists);

TYPED_TEST(AppendListTest, InlineFirstThenOverflowInOrder) {
  using T = decltype(TypeParam().GetAt(0));
  TypeParam list;
  for (uintptr_t i = 1; i <= 200; ++i) ASSERT_EQ(list.Add((T)i), kOk);
  EXPECT_EQ(list.Count(), 200u);
  EXPECT_EQ(list.GetAt(63), (T)64);
  ASSERT_NE(list.OverflowHead(), nullptr);
  EXPECT_EQ(list.OverflowHead()->value, (T)65);
  uintptr_t expected = 1;
  list.ForEach([&](T v) { EXPECT_EQ(v, (T)expected++); });
  EXPECT_EQ(expected, 201u);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.OverflowHead(), nullptr);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(list.InlineSlots()[i], T{});
}

TEST(CIntQueue, KeepsOrderAcrossWrapAndDoubling) {
  CIntQueue q;
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(q.Push(i));
  EXPECT_EQ(q.GetCount(), 63);
  EXPECT_EQ(q.Capacity(), 64);
  EXPECT_EQ(q.GetAt(62), 62);
  ASSERT_TRUE(q.Push(63));
  EXPECT_EQ(q.Capacity(), 128);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(q.GetHead(), i);
    q.Pop();
  }
  EXPECT_EQ(q.GetCount(), 0);

  CIntQueue w;
  int next_in = 0;
  for (; next_in < 40; ++next_in) w.Push(next_in);
  for (int i = 0; i < 30; ++i) w.Pop();
  EXPECT_EQ(w.GetAt(0), 0);  // something was dropped
  for (int i = 0; i < 60; ++i) w.Push(next_in++);  // wraps, then doubles
  EXPECT_EQ(w.Capacity(), 128);
  ASSERT_EQ(w.GetCount(), 70);
  EXPECT_EQ(w.GetTail(), 99);  // the newest, wherever the ring holds it
  for (int expected = 30; expected < 100; ++expected) {
    ASSERT_EQ(w.GetHead(), expected);
    w.Pop();
  }
  w.Pop();  // empty: nothing happens
  EXPECT_EQ(w.GetCount(), 0);
  EXPECT_EQ(w.GetTail(), 0);
}

TEST(CPointerQueue, RemoveAllReturnsToTheInlineRing) {
  CPointerQueue q;
  EXPECT_EQ(q.GetHead(), nullptr);
  int x[200];
  for (int& v : x) q.Push(&v);
  EXPECT_EQ(q.Capacity(), 256);
  EXPECT_EQ(q.GetHead(), &x[0]);
  q.RemoveAll();
  EXPECT_EQ(q.Capacity(), 64);
  EXPECT_EQ(q.GetCount(), 0);
  q.Push(&x[5]);
  EXPECT_EQ(q.GetHead(), &x[5]);
}

TEST(CPointerStack, DoublesAndFreesItsStorage) {
  CPointerStack s;
  EXPECT_EQ(s.GetTop(), nullptr);
  int x[65];
  for (int& v : x) ASSERT_TRUE(s.Push(&v));
  EXPECT_EQ(s.Capacity(), 128);
  EXPECT_EQ(s.GetTop(), &x[64]);
  for (int i = 64; i >= 0; --i) ASSERT_EQ(s.Pop(), &x[i]);
  EXPECT_EQ(s.Pop(), nullptr);
  s.Push(&x[1]);
  s.FreeStorage();
  EXPECT_EQ(s.Capacity(), 64);
  EXPECT_EQ(s.Count(), 0);
}

// Elements stay in order and contiguous across the move from the inline
// room to the heap and across later growth; Assign and Clear start over
// whatever room the array holds.
TEST(InlineArray, KeepsItsElementsInOrderAcrossGrowthAndReuse) {
  InlineArray<uint32_t, 4> array;
  EXPECT_EQ(array.size(), 0u);
  for (uint32_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(array.PushBack(i * 7));
    ASSERT_EQ(array.size(), i + 1);
    for (uint32_t k = 0; k <= i; ++k) ASSERT_EQ(array.data()[k], k * 7) << i << " " << k;
  }
  for (const size_t count : {size_t{3}, size_t{4}, size_t{5}, size_t{300}, size_t{0}, size_t{2}}) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(array.Assign(count, 9u));
    ASSERT_EQ(array.size(), count);
    for (size_t k = 0; k < count; ++k) ASSERT_EQ(array[k], 9u);
    if (count == 0) continue;
    array[count / 2] = 1;  // the element Assign made is the one written
    EXPECT_EQ(array.data()[count / 2], 1u);
  }
  array.Clear();
  EXPECT_EQ(array.size(), 0u);
  ASSERT_TRUE(array.PushBack(5));
  EXPECT_EQ(array[0], 5u);
}

}  // namespace
}  // namespace trelun
