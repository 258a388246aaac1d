// A reader's scratch area: the smallest lives in the reader, larger ones on
// the heap, with the capacities Reserve promises, and bytes copied in stay
// while a later Reserve fits.
#include "server/storage/transaction/rollback_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"

namespace trelun {
namespace {

TEST(RollbackReader, ReservesTheRoomItPromisesInItselfAndOnTheHeap) {
  EXPECT_EQ(RollbackReader().scratch(), nullptr);  // nothing before the first Reserve
  struct Case {
    int64_t needed;
    int64_t capacity;
    bool inside;  // the area is the reader's own
  };
  const Case cases[] = {
      {0, 992, true},     {1, 992, true},      {200, 992, true},      {895, 992, true},
      {896, 2016, false}, {960, 2016, false},  {1000, 2016, false},   {70000, 70624, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needed);
    RollbackReader reader;
    ASSERT_EQ(reader.Reserve(c.needed), kOk);
    EXPECT_EQ(reader.capacity(), c.capacity);
    ASSERT_NE(reader.scratch(), nullptr);
    const auto* self = reinterpret_cast<const uint8_t*>(&reader);
    const bool inside = reader.scratch() >= self && reader.scratch() < self + sizeof reader;
    EXPECT_EQ(inside, c.inside);
    std::memset(reader.scratch(), 0xA5, static_cast<size_t>(reader.capacity()));  // all of it is writable
  }
}

TEST(RollbackReader, KeepsItsBytesWhileAReserveFitsAndGrowsFromItselfToTheHeap) {
  RollbackReader reader;
  ASSERT_EQ(reader.Reserve(100), kOk);
  uint8_t* inline_area = reader.scratch();
  std::vector<uint8_t> row(100);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 3 + 1);
  std::memcpy(inline_area, row.data(), row.size());
  for (const int64_t fits : {int64_t{0}, int64_t{50}, int64_t{960}}) {
    ASSERT_EQ(reader.Reserve(fits), kOk);
    EXPECT_EQ(reader.scratch(), inline_area);
    EXPECT_EQ(std::memcmp(reader.scratch(), row.data(), row.size()), 0);
  }
  ASSERT_EQ(reader.Reserve(5000), kOk);
  EXPECT_NE(reader.scratch(), inline_area);
  EXPECT_GE(reader.capacity(), 5000 + 32);
  // A heap area stays the area: a smaller row is not moved back inside.
  uint8_t* heap_area = reader.scratch();
  ASSERT_EQ(reader.Reserve(10), kOk);
  EXPECT_EQ(reader.scratch(), heap_area);
}

}  // namespace
}  // namespace trelun
