#include "core/rows/row_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/rows/table_growth.h"

namespace trelun {
namespace {

TEST(TableGrowthTest, CapacitySteps) {
  const uint32_t expected[] = {256, 1022, 4094, 16382, 65534, 262142, 524284};
  uint32_t capacity = 8;
  for (uint32_t next : expected) {
    capacity = GrowTableCapacity(capacity);
    EXPECT_EQ(capacity, next);
  }
}

TEST(RowBufferTest, FirstBlockThenPoolBlocks) {
  CTrelunBufferPool pool;
  uint64_t first[10 * 2] = {};
  CRowBuffer rows;
  rows.Configure(&pool, CRowBuffer::kModeCopy, 16, 100, reinterpret_cast<uint8_t*>(first), 10);
  for (uint64_t i = 0; i < 250; ++i) {
    const uint64_t row[2] = {i, i * 10};
    ASSERT_EQ(rows.AddRow(nullptr, row), 0);
  }
  EXPECT_EQ(rows.AddRow(nullptr, nullptr), 0);  // mode 3 ignores a null key
  EXPECT_EQ(rows.RowCount(), 250u);
  EXPECT_EQ(rows.BlockCount(), 3u);
  EXPECT_EQ(rows.GetRow(9), reinterpret_cast<uint8_t*>(&first[18]));
  // Row 10 is row 0 of the first further block, row 110 of the second.
  uint64_t value = 0;
  std::memcpy(&value, rows.GetRow(10), sizeof value);
  EXPECT_EQ(value, 10u);
  std::memcpy(&value, rows.GetRow(110), sizeof value);
  EXPECT_EQ(value, 110u);
  std::memcpy(&value, rows.GetRow(249) + 8, sizeof value);
  EXPECT_EQ(value, 2490u);
  EXPECT_EQ(rows.GetRow(250), nullptr);  // not added yet
  EXPECT_EQ(rows.GetRow(5000), nullptr);

  const void* key = nullptr;
  const void* ignored = nullptr;
  for (uint64_t i = 0; i < 250; ++i) {
    ASSERT_EQ(rows.NextRow(&key, &ignored), 0);
    ASSERT_NE(key, nullptr);
    std::memcpy(&value, key, sizeof value);
    ASSERT_EQ(value, i);
  }
  EXPECT_EQ(rows.NextRow(&key, &ignored), 0);
  EXPECT_EQ(key, nullptr);
}

TEST(RowBufferTest, ValueModesAndUnknownMode) {
  CTrelunBufferPool pool;
  int values[3] = {1, 2, 3};
  CRowBuffer with_keys;
  with_keys.Configure(&pool, CRowBuffer::kModeValueAndKey, 24, 4);
  const uint64_t key = 0xABCDEF;
  EXPECT_EQ(with_keys.AddRow(nullptr, nullptr), 0);
  EXPECT_EQ(with_keys.RowCount(), 0u);
  ASSERT_EQ(with_keys.AddRow(&values[0], &key), 0);
  ASSERT_EQ(with_keys.AddRow(&values[1], nullptr), 0);
  const void* got_key = nullptr;
  const void* got_value = nullptr;
  ASSERT_EQ(with_keys.NextRow(&got_key, &got_value), 0);
  EXPECT_EQ(got_value, &values[0]);
  EXPECT_EQ(std::memcmp(got_key, &key, sizeof key), 0);
  ASSERT_EQ(with_keys.NextRow(&got_key, &got_value), 0);
  EXPECT_EQ(got_value, &values[1]);
  uint64_t zero = 1;
  std::memcpy(&zero, got_key, sizeof zero);
  EXPECT_EQ(zero, 0u);

  CRowBuffer pointers;
  pointers.Configure(&pool, CRowBuffer::kModeValue, 8, 2);
  EXPECT_EQ(pointers.AddRow(nullptr, &key), 0);
  EXPECT_EQ(pointers.RowCount(), 0u);
  for (int& v : values) ASSERT_EQ(pointers.AddRow(&v, nullptr), 0);
  for (int& v : values) {
    ASSERT_EQ(pointers.NextRow(&got_key, &got_value), 0);
    EXPECT_EQ(got_value, &v);
    EXPECT_EQ(got_key, nullptr);
  }

  CRowBuffer unknown;
  unknown.Configure(&pool, 7, 8, 2);
  EXPECT_EQ(unknown.AddRow(&values[0], &key), CRowBuffer::kUnknownMode);
}

TEST(RowBufferTest, BlockTableGrowsAndResetReusesBlocks) {
  CTrelunBufferPool pool;
  CRowBuffer rows;
  rows.Configure(&pool, CRowBuffer::kModeCopy, 8, 1);
  for (uint64_t i = 0; i < 300; ++i) ASSERT_EQ(rows.AddRow(nullptr, &i), 0);
  EXPECT_EQ(rows.BlockCount(), 300u);
  for (uint64_t i = 0; i < 300; i += 37) {
    uint64_t value = 0;
    std::memcpy(&value, rows.GetRow(static_cast<uint32_t>(i)), sizeof value);
    EXPECT_EQ(value, i);
  }
  uint8_t* const first_block = rows.GetRow(0);
  rows.Reset();
  EXPECT_EQ(rows.GetRow(0), nullptr);
  const uint64_t again = 77;
  ASSERT_EQ(rows.AddRow(nullptr, &again), 0);
  EXPECT_EQ(rows.GetRow(0), first_block);  // the block is reused

  CRowBuffer without_pool;
  without_pool.Configure(nullptr, CRowBuffer::kModeCopy, 8, 1);
  EXPECT_EQ(without_pool.AddRow(nullptr, &again), kOutOfMemory);
  EXPECT_EQ(without_pool.RowCount(), 0u);
}

}  // namespace
}  // namespace trelun
