// ANALYZE replacing a table's statistics while plans read them and the
// dictionary's purge frees the replaced records: a reader inside its epoch
// guard always finds whole statistics (the sanitizers see any read of
// freed memory).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/sync/epoch_reclaimer.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/catalog/dictionary/column_statistics.h"

namespace trelun {
namespace {

// The descriptor without the test's field array; its statistics with it.
struct ObjectDeleter {
  // The field array is not the descriptor's to free, so it is detached before the release. The
  // statistics are freed first and their pointer cleared, so the release meets no dangling
  // pointer.
  void operator()(ObjectInfo* object) const {
    object->m_pFieldInfo = nullptr;
    FreeTableStatistics(object->m_pStatistics);
    object->m_pStatistics = nullptr;
    ReleaseObjectDescriptor(object);
  }
};

TEST(AnalyzeReadersConcurrency, ReadersNeverMeetFreedStatistics) {
  CDictionaryManage dictionary;
  // The queue needs its release function before the first ANALYZE can put a replaced record there.
  dictionary.SetDeferredRelease(DeferQueue::kStatistics, &FreeTableStatistics);
  std::unique_ptr<ObjectInfo, ObjectDeleter> table(NewObjectInfo());
  ASSERT_NE(table, nullptr);
  FieldInfo field{};
  field.m_nFieldNo = 1;
  field.m_nValueType = static_cast<uint8_t>(ValueType::Int);
  // field is declared after table and so is destroyed before it; the deleter only overwrites this
  // pointer and does not follow it.
  table->m_pFieldInfo = &field;
  table->m_nFieldArraySize = 1;
  std::vector<ValueCell> cells(20);
  for (int v = 0; v < 20; ++v) SetValueInt(cells[static_cast<size_t>(v)], v + 1);
  const StatisticsSample sample{cells.data(), 20, 1, 20};
  // One analysis runs before any thread starts, so a reader that finds no statistics is a failure,
  // not a matter of timing.
  ASSERT_EQ(AnalyzeTableSample(*table, sample, dictionary), 0);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  const auto read = [&] {
    while (!done.load(std::memory_order_acquire)) {
      // A new guard for each round lets the epoch move on between rounds. Held around the whole
      // loop, it would keep replaced records from being reclaimed while the readers run.
      EpochGuard guard;
      const TableStatistics* seen = LoadTableStatistics(*table);
      const ColumnStatistics* column = seen != nullptr ? seen->columns[0] : nullptr;
      int64_t sum = 0;
      for (int32_t b = 0; column != nullptr && b < column->bucket_count; ++b) sum += column->buckets[b].low.Int();
      // The 20 distinct values 1 to 20 fill one bucket each, so the low bounds add up to 20 * 21 /
      // 2 = 210; any other count or sum means a mixed or freed record.
      if (column == nullptr || column->bucket_count != 20 || sum != 210) torn.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r) threads.emplace_back(read);
  // Makes the frees happen during the reads and not just after them.
  threads.emplace_back([&] {
    while (!done.load(std::memory_order_acquire)) {
      dictionary.PurgeDeferredFree(true);
      (void)CollectRetired();
    }
  });
  std::vector<std::thread> writers;
  // Two writers also make the replacements compete with each other, 400 in all.
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) EXPECT_EQ(AnalyzeTableSample(*table, sample, dictionary), 0);
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Set between the two joins: the writers end on their own, but readers and purger loop until
  // they see it, so joining them earlier would not return.
  done.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  // With every thread joined no guard is left, so what is still queued can be released while the
  // dictionary exists.
  dictionary.PurgeDeferredFree(true);
  DrainRetired();
}

}  // namespace
}  // namespace trelun
