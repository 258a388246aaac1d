// Sequences: the values NEXTVAL hands out, window by window; what a start
// after a crash continues with; many threads at once; and the refusals of
// CREATE, DROP and NEXTVAL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/session/ddl_records.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/load/sequence_record.h"
#include "server/catalog/schema/databases.h"
#include "server/catalog/schema/sequences.h"
#include "server/catalog/tests/support/schema_scratch.h"

namespace trelun::testing {
namespace {

// What the disk holds: the image as it was at the last save.
class DiskSave final : public SystemFileSave {
 public:
  explicit DiskSave(std::vector<uint8_t>& bytes) : bytes_(bytes), disk(bytes) {}
  int32_t SaveSystemFile() override {
    ++saves;
    if (result != kOk) return result;
    disk = bytes_;
    return kOk;
  }
  std::vector<uint8_t>& bytes_;
  std::vector<uint8_t> disk;
  int32_t saves = 0;
  int32_t result = kOk;
};

struct Options {
  int64_t start = 1;
  int32_t increment = 1;
  uint8_t cache = 20;
  int64_t minimum = 0;
  int64_t maximum = 0;
  bool cycle = false;
};

class SequenceStand : public SchemaScratch {
 public:
  SequenceStand() : disk(bytes) {
    EXPECT_EQ(setup_result, kOk);
    services.save = &disk;
    disk.disk = bytes;
  }
  SchemaCall Call() {
    SchemaCall call;
    call.stamp = ++stamp;
    call.note_code = &note;
    return call;
  }
  int32_t Create(const char* name, const Options& o = {}, uint8_t database = 0) {
    SequenceDefinition d{};
    std::memcpy(d.name, name, std::min(std::strlen(name), sizeof d.name));
    d.start_with = o.start;
    d.increment_by = o.increment;
    d.cache = o.cache;
    d.min_value = o.minimum;
    d.max_value = o.maximum;
    d.cycle = o.cycle ? 1 : 0;
    SchemaCall call = Call();
    call.current_database = database;
    return CreateSequence(services, call, d);
  }
  int32_t Next(const char* name, int64_t& value) {
    return NextSequenceValue(services, nullptr, 0, name, ++stamp, value);
  }
  // The values of `count` NEXTVALs; a refusal ends the list with -code.
  std::vector<int64_t> Take(const char* name, int count) {
    std::vector<int64_t> values;
    for (int i = 0; i < count; ++i) {
      int64_t value = 0;
      const int32_t rc = Next(name, value);
      values.push_back(rc == kOk ? value : -rc);
      if (rc != kOk) break;
    }
    return values;
  }
  // Both services killed: memory is lost, the disk holds the last save.
  void Crash() {
    bytes = disk.disk;
    ASSERT_EQ(Load(), kOk);
  }
  SequenceRecord Record(const char* name) {
    const SequenceInfo* s = FindSequence(dictionary, 0, name);
    EXPECT_NE(s, nullptr);
    SequenceRecord record{};
    if (s == nullptr) return record;
    int32_t offset = 0;
    uint8_t* block = nullptr;
    EXPECT_EQ(blocks.ConvertDataID2Offset(s->m_nDataID, &offset, &block), kOk);
    if (block != nullptr) std::memcpy(&record, block + offset, sizeof record);
    return record;
  }

  DiskSave disk;
  int64_t stamp = kSchemaStamp;
  int32_t note = 0;
};

std::vector<int64_t> Range(int64_t first, int64_t last, int64_t step = 1) {
  std::vector<int64_t> values;
  for (int64_t v = first; step > 0 ? v <= last : v >= last; v += step) values.push_back(v);
  return values;
}

std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Sequences, ValuesStartAtTheStartAndMoveByTheIncrementWithinTheBounds) {
  const struct {
    const char* what;
    Options options;
    int count;
    std::vector<int64_t> values;  // -202: exhausted
    int32_t window_saves;         // saves of windows among them
  } cases[] = {
      {"default", {}, 25, Range(1, 25), 2},
      {"start 100 by 5", {100, 5, 3}, 7, Range(100, 130, 5), 3},
      {"no cache: one save a value", {1, 1, 0}, 4, Range(1, 4), 4},
      {"downwards to the minimum", {10, -3, 2, -5}, 7, Join(Range(10, -5, -3), {-202}), 3},
      {"up to the maximum", {1, 1, 20, 0, 3}, 5, {1, 2, 3, -202}, 1},
      {"a cycle starts again at the minimum", {2, 1, 3, 1, 4, true}, 8, {2, 3, 4, 1, 2, 3, 4, 1}, 4},
      {"downwards, a cycle starts again at the maximum", {2, -1, 2, 1, 3, true}, 6, {2, 1, 3, 2, 1, 3}, 4},
      {"next to the largest value", {INT64_MAX - 2, 2, 5}, 3, {INT64_MAX - 2, INT64_MAX, -202}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SequenceStand stand;
    ASSERT_EQ(stand.Create("s", c.options), kOk);
    const int32_t saves = stand.disk.saves;
    EXPECT_EQ(stand.Take("s", c.count), c.values);
    EXPECT_EQ(stand.disk.saves - saves, c.window_saves);
  }
}

// The record keeps the end of the window handed out, durably before a
// value of it is: after a crash at any point the values go on beyond every
// value handed out, never one of them again.
TEST(Sequences, AStartAfterACrashNeverHandsOutAValueAgain) {
  for (const Options& options : {Options{1, 1, 20}, Options{1, 1, 0}, Options{0, -7, 4, -1000}}) {
    for (int taken = 0; taken <= 45; taken += 3) {
      SCOPED_TRACE("increment " + std::to_string(options.increment) + ", cache " + std::to_string(options.cache) +
                   ", crash after " + std::to_string(taken));
      SequenceStand stand;
      ASSERT_EQ(stand.Create("s", options), kOk);
      std::vector<int64_t> before = stand.Take("s", taken);
      ASSERT_NO_FATAL_FAILURE(stand.Crash());
      const std::vector<int64_t> after = stand.Take("s", 30);
      ASSERT_EQ(after.size(), 30u);
      for (int64_t v : after) {
        EXPECT_EQ(std::find(before.begin(), before.end(), v), before.end()) << v;
        if (!before.empty()) {
          EXPECT_TRUE(options.increment > 0 ? v > before.back() : v < before.back()) << v;
        }
      }
      // Values follow on in steps of the increment.
      for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i] - after[i - 1], options.increment);
    }
  }
}

TEST(Sequences, ConcurrentSessionsTakeDistinctValuesWithNoneLeftOut) {
  SequenceStand stand;
  ASSERT_EQ(stand.Create("s", {1, 1, 7}), kOk);
  constexpr int kThreads = 8;
  constexpr int kEach = 700;
  std::vector<std::vector<int64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&stand, &taken, t] {
      for (int i = 0; i < kEach; ++i) {
        int64_t value = 0;
        if (NextSequenceValue(stand.services, nullptr, 0, "s", 1, value) != kOk) return;
        taken[t].push_back(value);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<int64_t> all;
  size_t count = 0;
  for (const auto& values : taken) {
    // Each thread sees its own values rise.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    count += values.size();
    all.insert(values.begin(), values.end());
  }
  EXPECT_EQ(count, size_t{kThreads} * kEach);
  EXPECT_EQ(all.size(), count);
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), static_cast<int64_t>(count));
  EXPECT_EQ(stand.Record("s").stored_value % 7, 0);
}

// A window whose write cannot be made durable hands out nothing of it,
// and the record is as it was.
TEST(Sequences, AFailedSaveHandsOutNoValue) {
  SequenceStand stand;
  ASSERT_EQ(stand.Create("s", {1, 1, 2}), kOk);
  EXPECT_EQ(stand.Take("s", 2), Range(1, 2));
  const int64_t stored = stand.Record("s").stored_value;
  stand.disk.result = kNoAvailableSpace;
  int64_t value = 0;
  EXPECT_EQ(stand.Next("s", value), kNoAvailableSpace);
  const int64_t after = stand.Record("s").stored_value;  // a packed field: copied, not bound
  EXPECT_EQ(after, stored);
  stand.disk.result = kOk;
  EXPECT_EQ(stand.Take("s", 2), Range(3, 4));
}

TEST(Sequences, RefusalsOfCreateDropAndNextval) {
  SequenceStand stand;
  ASSERT_EQ(stand.Create("Tickets"), kOk);
  EXPECT_EQ(stand.Create("TICKETS"), kSequenceAlreadyExists);
  EXPECT_EQ(stand.Create(std::string(32, 'x').c_str()), kBadArgument);
  EXPECT_EQ(stand.Create(std::string(31, 'x').c_str()), kOk);
  EXPECT_EQ(stand.Create("zero", {1, 0}), kBadArgument);
  EXPECT_EQ(stand.Create("low", {1, 1, 20, 5}), kBadArgument);
  EXPECT_EQ(stand.Create("high", {9, 1, 20, 0, 8}), kBadArgument);
  int64_t value = -1;
  EXPECT_EQ(stand.Next("tickets", value), kOk);  // any case
  EXPECT_EQ(value, 1);
  EXPECT_EQ(stand.Next("nothing", value), kSequenceDoesNotExist);
  EXPECT_EQ(value, 0);
  // Another database's sequences are not this one's.
  EXPECT_EQ(NextSequenceValue(stand.services, nullptr, 7, "Tickets", 1, value), kSequenceDoesNotExist);

  EXPECT_EQ(DropSequence(stand.services, stand.Call(), "tickets", "", false), kOk);
  EXPECT_EQ(stand.note, 0);
  EXPECT_EQ(stand.Next("Tickets", value), kSequenceDoesNotExist);
  // A missing name is no failure of DROP: it is noted, unless IF EXISTS.
  EXPECT_EQ(DropSequence(stand.services, stand.Call(), "tickets", "", false), kOk);
  EXPECT_EQ(stand.note, kSequenceDoesNotExist);
  stand.note = 0;
  EXPECT_EQ(DropSequence(stand.services, stand.Call(), "tickets", "", true), kOk);
  EXPECT_EQ(stand.note, 0);
  // Dropped for good: a start does not find it, and the name is free.
  ASSERT_NO_FATAL_FAILURE(stand.Crash());
  EXPECT_EQ(stand.Next("Tickets", value), kSequenceDoesNotExist);
  ASSERT_EQ(stand.Create("Tickets"), kOk);
  EXPECT_EQ(stand.Take("Tickets", 2), Range(1, 2));
}

// Dropping one sequence compacts its block; the others keep their records
// and go on where they were, also after a start.
TEST(Sequences, ADropLeavesTheOtherSequencesWhereTheyWere) {
  SequenceStand stand;
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(stand.Create(name, {1, 1, 2}), kOk);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(stand.Take(name, 3), Range(1, 3));
  ASSERT_EQ(DropSequence(stand.services, stand.Call(), "a", "", false), kOk);
  EXPECT_EQ(stand.Take("b", 2), Range(4, 5));
  ASSERT_NO_FATAL_FAILURE(stand.Crash());
  EXPECT_EQ(stand.Take("b", 1), Range(7, 7));
  EXPECT_EQ(stand.Take("c", 1), Range(5, 5));
}

// DROP DATABASE takes its sequences with it, for good; another database's
// sequence of the same name stays.
TEST(Sequences, DropDatabaseDropsItsSequences) {
  SequenceStand stand;
  DatabaseOptions shop{};
  std::strncpy(shop.name, "shop", sizeof shop.name - 1);
  shop.charset = shop.collation = 45;
  ASSERT_EQ(CreateDatabase(stand.services, stand.Call(), shop), kOk);
  const uint8_t number = stand.dictionary.FindDatabase("shop")->m_nDatabaseNo;
  ASSERT_EQ(stand.Create("orders", {}, number), kOk);
  ASSERT_EQ(stand.Create("lines", {}, number), kOk);
  ASSERT_EQ(stand.Create("orders"), kOk);
  int64_t value = 0;
  ASSERT_EQ(NextSequenceValue(stand.services, nullptr, number, "orders", 1, value), kOk);
  ASSERT_EQ(DropDatabase(stand.services, stand.Call(), "shop", false), kOk);
  ASSERT_NO_FATAL_FAILURE(stand.Crash());
  ASSERT_EQ(CreateDatabase(stand.services, stand.Call(), shop), kOk);
  const uint8_t again = stand.dictionary.FindDatabase("shop")->m_nDatabaseNo;
  EXPECT_EQ(FindSequence(stand.dictionary, again, "orders"), nullptr);
  EXPECT_EQ(FindSequence(stand.dictionary, again, "lines"), nullptr);
  EXPECT_EQ(stand.Take("orders", 1), Range(1, 1));
}

}  // namespace
}  // namespace trelun::testing
