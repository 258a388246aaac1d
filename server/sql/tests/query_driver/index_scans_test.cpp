// Rows found through an index: the key ranges of the access records
// (IN lists spread into equality ranges in index order, ORed records whose
// ranges overlap, backward reads, prefix bounds), and the key lookup of a
// nested loop whose bound comes from the outer row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/access_records.h"
#include "server/sql/exec/index_range_source.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/query_driver/access_record_writer.h"
#include "server/sql/tests/query_driver/driver_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

// The harness's index as the source reads it.
class HarnessIndex final : public IIndexTree {
 public:
  explicit HarnessIndex(testing::TreeHarness& h) : h_(h) {}
  CMemoryTableBTree Tree() override { return h_.Tree(); }
  IIndexBlockLocks* BlockLocks() override { return h_.block_locks; }
  uint32_t IndexId() const override { return testing::kHarnessIndexId; }
  const TreeContext& Context() const override { return h_.context; }
  IScanRowCheck* RowCheck() override { return nullptr; }
  IScanSession* Session() override { return nullptr; }
  // Every other leaf, as if writers came (at every leaf with writers_always).
  bool WriterWaiting() override { return writers_always || ++leaves_ % 2 == 0; }
  int32_t Hold() override {
    ++holds;
    ++held;
    return kOk;
  }
  void LetGo() override { --held; }

  bool writers_always = false;
  int32_t holds = 0;  // times the index was taken
  int32_t held = 0;   // taken and not let go

 private:
  testing::TreeHarness& h_;
  uint32_t leaves_ = 0;
};

// The row of a data id: its bytes are not read by these tests.
class AnyRecord final : public IRecordSource {
 public:
  int32_t ReadRecord(RecordFetch& fetch) override {
    fetch.found = fetch.asked;
    fetch.image = bytes_;
    fetch.length = sizeof bytes_;
    return kOk;
  }

 private:
  uint8_t bytes_[4] = {};
};

using Part = testing::TestKeyPart;

class IndexScans : public testing::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Values 1..40, two rows each: data id = value * 10 + 1 and + 2.
    for (int32_t v = 1; v <= 40; ++v) {
      for (int64_t k = 1; k <= 2; ++k) ASSERT_EQ(tree_.Insert(v, v * 10 + k), kOk);
    }
    ASSERT_GE(tree_.RootLevel(), 1);
  }

  // An access record on the index's INT column with `parts`, chained
  // behind `next`.
  uint32_t Record(const std::vector<Part>& parts, uint8_t flags = 0, uint32_t next = 0) {
    const uint32_t handle =
        testing::WriteAccessRecord(arena_, static_cast<int32_t>(testing::kHarnessIndexId), parts, flags, next);
    EXPECT_NE(handle, 0u);
    return handle;
  }
  // The IN list of a parsed `a IN (...)`.
  uint32_t InList(const std::string& values) {
    const uint32_t root = ParseCondition("a IN (" + values + ")");
    return Predicate(CondNode(root).left).right;
  }

  // The data ids the chain at `record` gives, as text.
  std::string Scan(uint32_t record, size_t* ranges = nullptr) {
    IndexRangeSource source(index_, checker_.evaluator, record);
    std::string out;
    if (int32_t code = source.Open(); code != kOk) return "code " + std::to_string(code);
    while (!source.IsEnd()) {
      SourceRow row;
      if (int32_t code = source.Next(row); code != kOk) return "code " + std::to_string(code);
      if (row.id != 0) out += (out.empty() ? "" : ",") + std::to_string(row.id);
    }
    if (ranges != nullptr) *ranges = source.RangeCount();
    return out;
  }

  testing::TreeHarness tree_{200};
  HarnessIndex index_{tree_};
};

// A chain of access records, the rows it should give and its ranges.
struct RangeCase {
  const char* name;
  uint32_t record;
  std::string expected;
  size_t ranges;
};

TEST_F(IndexScans, RangesOfTheAccessRecords) {
  const RangeCase cases[] = {
      {"= 7", Record({{20, IntCell(7), {}}}), "71,72", 1},
      {"BETWEEN 3 AND 5", Record({{27, IntCell(3), IntCell(5)}}), "31,32,41,42,51,52", 1},
      {"> 38", Record({{22, IntCell(38), {}}}), "391,392,401,402", 1},
      {"< 2 read backward", Record({{25, IntCell(2), {}}}, testing::kRecordBackward), "22,21,12,11", 1},
      {"= NULL holds for no row", Record({{20, NullCell(), {}}}), "", 0},
      {"no key in the range", Record({{30, IntCell(9), IntCell(9)}}), "", 1},
      {"a part the plan found empty", Record({{27, IntCell(9), IntCell(3), 0, 1, true}}), "", 0},
  };
  for (const RangeCase& c : cases) {
    size_t ranges = 0;
    EXPECT_EQ(Scan(c.record, &ranges), c.expected) << c.name;
    EXPECT_EQ(ranges, c.ranges) << c.name;
  }
}

// IS NULL (and <=> NULL, which the plan writes as IS NULL, or a row's
// outer value leaves as <=> with a NULL bound) reads the NULL keys, in
// both directions; = NULL reads nothing.
TEST_F(IndexScans, IsNullReadsTheNullKeys) {
  for (int64_t id = 1; id <= 2; ++id) ASSERT_EQ(tree_.Insert(testing::SmallIntKeyClass::kNullValue, id), kOk);
  const RangeCase cases[] = {
      {"IS NULL", Record({{34, NullCell(), {}}}), "1,2", 1},
      {"IS NULL read backward", Record({{34, NullCell(), {}}}, testing::kRecordBackward), "2,1", 1},
      {"<=> NULL", Record({{19, NullCell(), {}}}), "1,2", 1},
      {"= NULL", Record({{20, NullCell(), {}}}), "", 0},
  };
  for (const RangeCase& c : cases) {
    size_t ranges = 0;
    EXPECT_EQ(Scan(c.record, &ranges), c.expected) << c.name;
    EXPECT_EQ(ranges, c.ranges) << c.name;
  }
}

TEST_F(IndexScans, AnInListOfThreeConstantsGivesThreeEqualityRangesInIndexOrder) {
  Part in{8};
  in.low_expression = InList("30, 2, 17, 2, NULL");
  size_t ranges = 0;
  EXPECT_EQ(Scan(Record({in}), &ranges), "21,22,171,172,301,302");
  EXPECT_EQ(ranges, 3u);  // the repeated 2 is one range, NULL none
  EXPECT_EQ(Scan(Record({in}, testing::kRecordBackward), &ranges), "302,301,172,171,22,21");
  EXPECT_EQ(ranges, 3u);
}

// Every key column of a unique index equal to a value: the scan ends after
// the row its reader saw, and looks on while the reader saw none (a key of
// a row the snapshot does not see may lie before the one it does). The
// tree holds two rows per value, as a unique index holds a deleted key's
// row beside the row that took the key again.
TEST_F(IndexScans, AUniqueKeyEndsTheScanOnceItsRowWasSeen) {
  const auto unique = [&](uint32_t handle) {
    checker_.evaluator.At(handle, sizeof(IndexAccessRecord))[offsetof(IndexAccessRecord, uniqueness)] = 1;
    return handle;
  };
  const auto scan = [&](uint32_t record, bool seen) {
    IndexRangeSource source(index_, checker_.evaluator, record);
    std::string out;
    if (source.Open() != kOk) return std::string("open failed");
    while (!source.IsEnd()) {
      SourceRow row;
      if (source.Next(row) != kOk) return std::string("next failed");
      if (row.id == 0) continue;
      out += (out.empty() ? "" : ",") + std::to_string(row.id);
      if (seen) source.RowSeen();
    }
    return out;
  };
  Part in{8};
  in.low_expression = InList("17, 2");
  const struct {
    const char* name;
    uint32_t record;
    bool seen;
    const char* expected;
  } cases[] = {
      {"= 7, its row seen", unique(Record({{20, IntCell(7), {}}})), true, "71"},
      {"= 7, no row seen", unique(Record({{20, IntCell(7), {}}})), false, "71,72"},
      {"an IN list: one row per value", unique(Record({in})), true, "21,171"},
      {"a range of keys", unique(Record({{27, IntCell(3), IntCell(4)}})), true, "31,32,41,42"},
      {"an index that is not unique", Record({{20, IntCell(7), {}}}), true, "71,72"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.record, c.seen), c.expected) << c.name;
}

// Only ranges built as written, each an integer comparison with bounds
// that are not negative and fit the column, decide the predicates they
// came from.
TEST_F(IndexScans, RangesDecideTheirPredicatesOnlyAsExactIntegerComparisons) {
  Part in{8};
  in.low_expression = InList("3, 5");
  Part tiny{20, IntCell(300), {}};
  tiny.value_type = 80;  // TINYINT
  const struct {
    const char* name;
    uint32_t record;
    bool exact;
  } cases[] = {
      {"= 7", Record({{20, IntCell(7), {}}}), true},
      {"BETWEEN 3 AND 5", Record({{27, IntCell(3), IntCell(5)}}), true},
      {"< 2", Record({{24, IntCell(2), {}}}), true},
      {"a negative bound (an unsigned column reads it otherwise)", Record({{23, IntCell(-1), {}}}), false},
      {"a bound past the column's type", Record({tiny}), false},
      {"an IN list", Record({in}), false},
      {"IS NULL", Record({{34, NullCell(), {}}}), false},
      {"two records", Record({{20, IntCell(7), {}}}, 0, Record({{20, IntCell(9), {}}})), false},
  };
  for (const auto& c : cases) {
    KeyRangeBuilder builder(checker_.evaluator, nullptr);
    std::vector<KeyScanRange> ranges;
    ASSERT_EQ(builder.Build(c.record, ranges), kOk) << c.name;
    EXPECT_EQ(builder.ExactIntegerRanges(), c.exact) << c.name;
  }
}

TEST_F(IndexScans, OverlappingOrRangesGiveEachRowOnce) {
  // a BETWEEN 3 AND 5 OR a BETWEEN 4 AND 6 OR a = 5
  const uint32_t third = Record({{20, IntCell(5), {}}});
  const uint32_t second = Record({{27, IntCell(4), IntCell(6)}}, 0, third);
  const uint32_t first = Record({{27, IntCell(3), IntCell(5)}}, 0, second);
  size_t ranges = 0;
  EXPECT_EQ(Scan(first, &ranges), "31,32,41,42,51,52,61,62");
  EXPECT_EQ(ranges, 3u);
  // Past the short list the rows given are hashed: a BETWEEN 1 AND 20 OR
  // a BETWEEN 10 AND 30 gives the 60 rows of values 1 to 30 once each.
  const uint32_t wide = Record({{27, IntCell(1), IntCell(20)}}, 0, Record({{27, IntCell(10), IntCell(30)}}));
  std::string expected;
  for (int v = 1; v <= 30; ++v) {
    for (int k = 1; k <= 2; ++k) expected += (expected.empty() ? "" : ",") + std::to_string(v * 10 + k);
  }
  EXPECT_EQ(Scan(wide), expected);
  // Opened again, the source gives the same rows.
  IndexRangeSource source(index_, checker_.evaluator, first);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(source.Open(), kOk);
    uint32_t rows = 0;
    while (!source.IsEnd()) {
      SourceRow row;
      ASSERT_EQ(source.Next(row), kOk);
      rows += row.id != 0 ? 1 : 0;
    }
    EXPECT_EQ(rows, 8u) << round;
  }
}

TEST_F(IndexScans, AnEmptyIndexEndsAtTheFirstNext) {
  testing::TreeHarness empty(200);
  HarnessIndex index(empty);
  IndexRangeSource source(index, checker_.evaluator, Record({{23, IntCell(1), {}}}));
  ASSERT_EQ(source.Open(), kOk);
  SourceRow row;
  ASSERT_EQ(source.Next(row), kOk);
  EXPECT_EQ(row.id, 0u);
  EXPECT_TRUE(source.IsEnd());
  // A source without records has no plan.
  IndexRangeSource none(index, checker_.evaluator, 0);
  EXPECT_EQ(none.Open(), kIndexPlanNull);
}

TEST_F(IndexScans, TheIndexIsHeldWhileARangeIsReadAndLetGoOtherwise) {
  // Two ranges, the second over several leaves: the index is taken per
  // range, and again each time the scan gave way to a writer.
  const uint32_t record = Record({{27, IntCell(1), IntCell(2)}}, 0, Record({{27, IntCell(4), IntCell(40)}}));
  index_.writers_always = true;
  {
    IndexRangeSource source(index_, checker_.evaluator, record);
    ASSERT_EQ(source.Open(), kOk);
    uint32_t rows = 0;
    while (!source.IsEnd()) {
      SourceRow row;
      ASSERT_EQ(source.Next(row), kOk);
      if (row.id == 0) continue;
      ++rows;
      EXPECT_EQ(index_.held, 1) << row.id;  // while its range is read
    }
    EXPECT_EQ(rows, 78u);
    EXPECT_EQ(index_.held, 0);  // let go at the last range's end
    EXPECT_GT(index_.holds, 2);
  }
  // A source that goes in the middle of a range lets go of the index.
  {
    IndexRangeSource source(index_, checker_.evaluator, record);
    ASSERT_EQ(source.Open(), kOk);
    SourceRow row;
    ASSERT_EQ(source.Next(row), kOk);
    EXPECT_NE(row.id, 0u);
    EXPECT_EQ(index_.held, 1);
  }
  EXPECT_EQ(index_.held, 0);
}

TEST_F(IndexScans, ALikePrefixMatchesEveryKeyThatStartsWithIt) {
  KeyRangeBuilder builder(checker_.evaluator, nullptr);
  std::vector<KeyScanRange> ranges;
  // The bound as a text cell holds it, its length counting the NUL.
  const uint32_t record = Record({{7, Varchar("ab"), {}, 0, static_cast<uint8_t>(ValueType::Varchar)}});
  ASSERT_EQ(builder.Build(record, ranges), kOk);
  ASSERT_EQ(ranges.size(), 1u);
  const KeyCondition& condition = ranges[0].list.items[0];
  EXPECT_TRUE(condition.pattern_continues);
  EXPECT_EQ(std::string(condition.low.Text(), condition.low.length), "ab");
  EXPECT_EQ(std::string(condition.high.Text(), condition.high.length), "ab");
}

// What a build made, as text: each range's direction and conditions.
std::string RangesText(const std::vector<KeyScanRange>& ranges) {
  const auto value = [](const ValueCell& cell) {
    if (cell.type == ValueType::Varchar) return std::string(cell.Text(), cell.length);
    if (cell.type == ValueType::Null) return std::string("NULL");
    return std::to_string(static_cast<int>(cell.type)) + ":" + std::to_string(cell.Int());
  };
  std::string out;
  for (const KeyScanRange& range : ranges) {
    out += range.backward ? "[back" : "[";
    for (int32_t i = 0; i < range.list.count; ++i) {
      const KeyCondition& c = range.list.items[i];
      out += " " + std::to_string(c.kind) + "/" + std::to_string(c.type) + (c.pattern_continues ? "/more " : " ") +
             value(c.low) + ".." + value(c.high);
    }
    out += "]";
  }
  return out;
}

// A nested loop builds its inner ranges again for every outer row, into
// the ranges the last build left: whatever came before, each build gives
// what a new builder gives (no condition, direction or LIKE flag of an
// earlier build stays behind).
TEST_F(IndexScans, RangesBuiltAgainAreThoseOfAFreshBuild) {
  Part in{8};
  in.low_expression = InList("30, 2, 17");
  const uint32_t records[] = {
      Record({in}, testing::kRecordBackward),
      Record({{7, Varchar("ab"), {}, 0, static_cast<uint8_t>(ValueType::Varchar)}}),
      Record({{20, IntCell(7), {}}}),
      Record({{27, IntCell(3), IntCell(5)}}),
      Record({{20, NullCell(), {}}}),
      Record({{25, IntCell(2), {}}}, testing::kRecordBackward),
      Record({{27, IntCell(9), IntCell(3), 0, 1, true}}),
      Record({{22, IntCell(38), {}}}, 0, Record({{20, IntCell(7), {}}})),
      Record({in}),
  };
  KeyRangeBuilder reused(checker_.evaluator, nullptr);
  std::vector<KeyScanRange> kept;
  for (int round = 0; round < 2; ++round) {
    for (const uint32_t record : records) {
      KeyRangeBuilder fresh(checker_.evaluator, nullptr);
      std::vector<KeyScanRange> made;
      ASSERT_EQ(fresh.Build(record, made), kOk);
      ASSERT_EQ(reused.Build(record, kept), kOk);
      EXPECT_EQ(RangesText(kept), RangesText(made)) << record;
      EXPECT_EQ(reused.MayRepeatRows(), fresh.MayRepeatRows()) << record;
    }
  }
  // A failed build leaves no range behind.
  EXPECT_NE(reused.Build(0, kept), kOk);
  EXPECT_TRUE(kept.empty());
}

TEST_F(IndexScans, PrefixIndexBoundsAreCutToThePrefixInCharacters) {
  const uint16_t prefix[10] = {0, 3};
  KeyRangeBuilder builder(checker_.evaluator, prefix);
  std::vector<KeyScanRange> ranges;
  struct Case {
    const char* bound;
    std::string expected;
  };
  const Case cases[] = {{"ab中文de", "ab中"}, {"中文字符", "中文字"}, {"ab", "ab"}, {"abcdef", "abc"}};
  for (const Case& c : cases) {
    const uint32_t record = Record({{20, Varchar(c.bound), {}, 0, static_cast<uint8_t>(ValueType::Varchar)}});
    ASSERT_EQ(builder.Build(record, ranges), kOk) << c.bound;
    ASSERT_EQ(ranges.size(), 1u);
    const ValueCell& low = ranges[0].list.items[0].low;
    std::string text(low.Text(), low.length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    EXPECT_EQ(text, c.expected) << c.bound;
  }
}

TEST_F(IndexScans, AKeyLookupJoinReadsTheInnerIndexPerOuterRow) {
  columns_["rid"] = {2, kRowIdColumn};
  auto& outer = IntTable({3, 41, 7});
  Part bound{20};
  bound.low_expression = ParseBound("a");  // the outer row's value
  IndexRangeSource lookup(index_, checker_.evaluator, Record({bound}));
  testing::CountingSource counted(lookup);
  AnyRecord records;
  DriverStep inner;
  inner.table_number = 2;
  inner.source = &counted;
  inner.records = &records;
  inner.join = JoinType::kInner;
  EXPECT_EQ(Run({Step(1, outer), inner}, {"a", "rid"}), "3,31|3,32|7,71|7,72");
  EXPECT_EQ(counted.opens, 3u);
  EXPECT_EQ(counted.rows, 4u);  // only the keys of each outer value were read
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// Random values in the index and in a table of the same rows: every range
// read through the index gives the rows a full scan with the same WHERE
// gives, in the order the full scan's rows take when sorted by the key
// (then by data id, as the index keeps equal keys).
class IndexAgainstFullScan : public IndexScans {
 protected:
  void SetUp() override { DriverFixture::SetUp(); }
};

TEST_F(IndexAgainstFullScan, SameRowsInKeyOrder) {
  std::mt19937 random(20261218);
  std::vector<std::pair<int32_t, int64_t>> keys;  // (value, data id)
  for (int64_t id = 1; id <= 700; ++id) {
    const auto value = static_cast<int32_t>(random() % 120) - 20;
    ASSERT_EQ(tree_.Insert(value, id), kOk);
    keys.emplace_back(value, id);
  }
  std::sort(keys.begin(), keys.end());
  struct Range {
    std::string where;
    uint32_t record;
    bool backward;
  };
  std::vector<Range> ranges;
  for (int i = 0; i < 40; ++i) {
    const auto low = static_cast<int32_t>(random() % 140) - 30;
    const auto high = low + static_cast<int32_t>(random() % 40);
    const bool backward = random() % 2 == 0;
    const uint8_t flags = backward ? testing::kRecordBackward : 0;
    switch (i % 4) {
      case 0:
        ranges.push_back({"a BETWEEN " + std::to_string(low) + " AND " + std::to_string(high),
                          Record({{27, IntCell(low), IntCell(high)}}, flags), backward});
        break;
      case 1:
        ranges.push_back({"a > " + std::to_string(low), Record({{22, IntCell(low), {}}}, flags), backward});
        break;
      case 2:
        ranges.push_back({"a = " + std::to_string(low), Record({{20, IntCell(low), {}}}, flags), backward});
        break;
      default: {
        const std::string list = std::to_string(low) + ", " + std::to_string(high) + ", " + std::to_string(low + 3);
        Part in{8};
        in.low_expression = InList(list);
        ranges.push_back({"a IN (" + list + ")", Record({in}, flags), backward});
      }
    }
  }
  for (const Range& range : ranges) {
    // The full scan: every key checked against the WHERE.
    const uint32_t where = ParseCondition(range.where);
    std::vector<int64_t> expected;
    for (const auto& [value, id] : keys) {
      RowSlot row = CellRow({IntCell(value)});
      uint8_t map[1] = {1};
      checker_.evaluator.row_slots = &row;
      checker_.evaluator.table_map = map;
      checker_.evaluator.slot_count = 1;
      uint8_t answer = 0;
      ASSERT_EQ(checker_.CheckCondition(nullptr, nullptr, where, answer), kOk);
      if (answer == 1) expected.push_back(id);
    }
    if (range.backward) std::reverse(expected.begin(), expected.end());
    std::string full;
    for (int64_t id : expected) full += (full.empty() ? "" : ",") + std::to_string(id);
    EXPECT_EQ(Scan(range.record), full) << range.where << (range.backward ? " backward" : "");
  }
}

}  // namespace
}  // namespace trelun
