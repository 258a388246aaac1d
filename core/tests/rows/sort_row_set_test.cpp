#include "core/rows/sort_row_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/common/dcheck.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

// Rows of `width` cells: column 0 a BIGINT key, column 1 an INT.
struct Rows {
  explicit Rows(size_t n, size_t width = 2) : width(width), cells(n * width) {}
  ValueCell* Row(size_t i) { return &cells[i * width]; }
  void Set(size_t i, int64_t key, int32_t other = 0) {
    SetValueBigint(Row(i)[0], key);
    if (width > 1) SetValueInt(Row(i)[1], other);
  }
  size_t width;
  std::vector<ValueCell> cells;
};

int64_t KeyOf(const void* row) { return static_cast<const ValueCell*>(row)[0].Bigint(); }

const uint8_t kAscending[] = {CSortRowSet::kAscending, CSortRowSet::kAscending};

// The set keeps its rules after a mutation.
void ExpectSound(const CSortRowSet& set) {
  const char* broken = nullptr;
  EXPECT_EQ(set.CheckInvariants(&broken), kOk) << broken;
}

// Every row of a walk, by key, once the set's rules are checked.
std::vector<int64_t> Walk(CSortRowSet& set) {
  ExpectSound(set);
  std::vector<int64_t> keys;
  EXPECT_EQ(set.StartWalk(), kOk);
  void* row = nullptr;
  void* stored = nullptr;
  for (;;) {
    EXPECT_EQ(set.NextRow(&row, &stored), kOk);
    if (row == nullptr) break;
    keys.push_back(KeyOf(row));
  }
  return keys;
}

int32_t Add(CSortRowSet& set, void* row, SortInsertMode mode, bool* found = nullptr) {
  bool ignored = false;
  SortEntry* entry = nullptr;
  return set.Insert({row, mode}, found != nullptr ? found : &ignored, &entry);
}



TEST(SortRowSetTest, AscendingInsertSplitsTheRightmostLeafAtSevenEighths) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  EXPECT_EQ(set.LeafCapacity(), 511u);
  EXPECT_EQ(set.InnerCapacity(), 681u);
  Rows rows(512);
  for (size_t i = 0; i < 511; ++i) {
    rows.Set(i, static_cast<int64_t>(i));
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
  EXPECT_EQ(set.Root(), 1u);
  rows.Set(511, 511);
  ASSERT_EQ(Add(set, rows.Row(511), SortInsertMode::kOrdered), kOk);
  const SortPage& root = set.Page(set.Root());
  ASSERT_EQ(root.kind, CSortRowSet::kInnerPage);
  EXPECT_EQ(root.count, 2);
  EXPECT_EQ(set.Page(1).count, 447);
  EXPECT_EQ(set.Page(1).next, set.LastLeaf());
  EXPECT_EQ(set.Page(set.LastLeaf()).count, 65);
  EXPECT_EQ(set.Count(), 512);
  std::vector<int64_t> expected(512);
  for (size_t i = 0; i < 512; ++i) expected[i] = static_cast<int64_t>(i);
  EXPECT_EQ(Walk(set), expected);
}

TEST(SortRowSetTest, DescendingInsertKeepsAQuarterInTheLeftmostLeaf) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  const size_t n = 1200;
  Rows rows(n);
  for (size_t i = 0; i < 512; ++i) {
    rows.Set(i, static_cast<int64_t>(n - i));
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
  EXPECT_EQ(set.Page(1).count, 448);  // 447 kept, then the new smallest
  EXPECT_EQ(set.Page(set.Page(1).next).count, 64);
  for (size_t i = 512; i < 576; ++i) {
    rows.Set(i, static_cast<int64_t>(n - i));
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
  // The leftmost leaf has a right neighbour now: it keeps (511 + 1) / 4.
  EXPECT_EQ(set.Page(1).count, 128 + 1);
  for (size_t i = 576; i < n; ++i) {
    rows.Set(i, static_cast<int64_t>(n - i));
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
  const std::vector<int64_t> walked = Walk(set);
  ASSERT_EQ(walked.size(), n);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(walked.front(), 1);
}

TEST(SortRowSetTest, MillionRandomRowsWalkInOrder) {
  constexpr size_t kRows = 1000000;
  constexpr size_t kKeyRange = 400000;  // duplicates too
  CTrelunBufferPool pool(1 << 20);
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  Rows rows(kRows, 1);
  std::mt19937_64 random(11);
  // The keys in order, counted as they go in (a sort of a million keys
  // costs seconds in a sanitizer build).
  std::vector<uint32_t> times(kKeyRange, 0);
  for (size_t i = 0; i < kRows; ++i) {
    const auto key = static_cast<int64_t>(random() % kKeyRange);
    ++times[static_cast<size_t>(key)];
    rows.Set(i, key);
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
  std::vector<int64_t> keys;
  keys.reserve(kRows);
  for (size_t key = 0; key < kKeyRange; ++key) keys.insert(keys.end(), times[key], static_cast<int64_t>(key));
  EXPECT_EQ(Walk(set), keys);
  EXPECT_EQ(set.Count(), static_cast<int32_t>(kRows));
}

TEST(SortRowSetTest, UniqueCountingAndAppendModes) {
  CTrelunBufferPool pool;
  Rows rows(6);
  const int64_t keys[] = {5, 3, 5, 5, 3, 9};
  for (size_t i = 0; i < 6; ++i) rows.Set(i, keys[i], static_cast<int32_t>(i));

  CSortRowSet unique;
  ASSERT_EQ(unique.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  bool found = false;
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(Add(unique, rows.Row(i), SortInsertMode::kUnique, &found), kOk);
    EXPECT_EQ(found, i == 2 || i == 3 || i == 4) << i;
  }
  EXPECT_EQ(Walk(unique), (std::vector<int64_t>{3, 5, 9}));

  CSortRowSet counting;
  ASSERT_EQ(counting.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  for (size_t i = 0; i < 6; ++i) ASSERT_EQ(Add(counting, rows.Row(i), SortInsertMode::kCounting), kOk);
  ExpectSound(counting);
  EXPECT_EQ(counting.StartWalk(), kOk);
  std::vector<int32_t> counts;
  SortEntry* entry = nullptr;
  for (;;) {
    SortEntry* before = entry;
    ASSERT_EQ(counting.NextEntry(&entry), kOk);
    if (entry == before) break;
    counts.push_back(entry->EqualCount());
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 3, 1}));

  CSortRowSet append;
  ASSERT_EQ(append.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  for (size_t i = 0; i < 6; ++i) ASSERT_EQ(Add(append, rows.Row(i), SortInsertMode::kAppend), kOk);
  EXPECT_EQ(Walk(append), (std::vector<int64_t>{5, 3, 5, 5, 3, 9}));
}

TEST(SortRowSetTest, OrderBytesAndColumnMap) {
  CTrelunBufferPool pool;
  Rows rows(4);
  rows.Set(0, 1, 10);
  rows.Set(1, 1, 20);
  rows.Set(2, 2, 10);
  rows.Set(3, 2, 20);
  auto walk_column1 = [&](CSortRowSet& set) {
    ExpectSound(set);
    std::vector<std::pair<int64_t, int32_t>> out;
    EXPECT_EQ(set.StartWalk(), kOk);
    void* row = nullptr;
    void* keys = nullptr;
    while (set.NextRow(&row, &keys) == 0 && row != nullptr) {
      out.emplace_back(KeyOf(row), static_cast<ValueCell*>(row)[1].Int());
    }
    return out;
  };
  // Column 1 descending first, then column 0 ascending: map {1, 0}.
  const uint8_t order[] = {CSortRowSet::kDescending, CSortRowSet::kAscending};
  const uint8_t map[] = {1, 0};
  CSortRowSet mapped;
  ASSERT_EQ(mapped.InitPlain(&pool, 2, order, map, nullptr, 0), kOk);
  for (size_t i : {0, 3, 1, 2}) ASSERT_EQ(Add(mapped, rows.Row(i), SortInsertMode::kOrdered), kOk);
  EXPECT_EQ(walk_column1(mapped),
            (std::vector<std::pair<int64_t, int32_t>>{{1, 20}, {2, 20}, {1, 10}, {2, 10}}));

  // An order byte of 0 leaves column 0 out: rows equal in column 1 are one.
  const uint8_t second_only[] = {0, CSortRowSet::kAscending};
  CSortRowSet partial;
  ASSERT_EQ(partial.InitPlain(&pool, 2, second_only, nullptr, nullptr, 0), kOk);
  bool found = false;
  for (size_t i : {3, 0, 1, 2}) ASSERT_EQ(Add(partial, rows.Row(i), SortInsertMode::kUnique, &found), kOk);
  EXPECT_EQ(walk_column1(partial), (std::vector<std::pair<int64_t, int32_t>>{{1, 10}, {2, 20}}));
}

TEST(SortRowSetTest, MarkingAndCopyingForSetOperations) {
  CTrelunBufferPool pool;
  Rows left(5);
  Rows right(3);
  for (int64_t i = 0; i < 5; ++i) left.Set(static_cast<size_t>(i), i * 10);  // 0 10 20 30 40
  right.Set(0, 40);
  right.Set(1, 10);
  right.Set(2, 25);
  CSortRowSet first;
  ASSERT_EQ(first.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(Add(first, left.Row(i), SortInsertMode::kUnique), kOk);
  bool found = false;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(Add(first, right.Row(i), SortInsertMode::kMarkMatch, &found), kOk);
    EXPECT_EQ(found, i != 2);
  }
  EXPECT_EQ(first.Count(), 5);  // marking adds nothing
  ExpectSound(first);
  EXPECT_TRUE(first.IsMarked(left.Row(1)));
  EXPECT_TRUE(first.IsMarked(left.Row(4)));
  EXPECT_FALSE(first.IsMarked(right.Row(0)));  // the held row is marked, not the probe

  CSortRowSet intersect;
  ASSERT_EQ(intersect.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  ASSERT_EQ(first.CopyMarked(SortInsertMode::kMarkMatch, intersect), kOk);
  EXPECT_EQ(Walk(intersect), (std::vector<int64_t>{10, 40}));
  CSortRowSet except;
  ASSERT_EQ(except.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  ASSERT_EQ(first.CopyMarked(SortInsertMode::kMarkMatchForMissing, except), kOk);
  EXPECT_EQ(Walk(except), (std::vector<int64_t>{0, 20, 30}));
  EXPECT_EQ(first.CopyMarked(SortInsertMode::kOrdered, except), CSortRowSet::kBadArgument);
}

TEST(SortRowSetTest, FindRemoveAndWalksOverEmptiedPages) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  const size_t n = 1100;
  Rows rows(n);
  for (size_t i = 0; i < n; ++i) {
    rows.Set(i, static_cast<int64_t>(i * 2));
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
  ValueCell key{};
  bool found = false;
  SortEntry* entry = nullptr;
  for (int64_t probe : {0, 2, 894, 2198, 7, 2199, -1}) {
    SetValueBigint(key, probe);
    ASSERT_EQ(set.Find(&key, &found, &entry, nullptr), kOk);
    EXPECT_EQ(found, probe % 2 == 0 && probe >= 0 && probe < 2200) << probe;
    if (found) {
      EXPECT_EQ(KeyOf(entry->row), probe);
    }
  }
  // Empty the first leaf entirely and the rightmost leaf as well.
  const uint32_t first_leaf_rows = set.Page(1).count;
  for (uint32_t i = 0; i < first_leaf_rows; ++i) {
    SetValueBigint(key, static_cast<int64_t>(i) * 2);
    ASSERT_EQ(set.Remove(&key), kOk);
  }
  EXPECT_EQ(set.Page(1).count, 0);
  const uint32_t last_leaf_rows = set.Page(set.LastLeaf()).count;
  for (uint32_t i = 0; i < last_leaf_rows; ++i) {
    SetValueBigint(key, static_cast<int64_t>(n - 1 - i) * 2);
    ASSERT_EQ(set.Remove(&key), kOk);
  }
  EXPECT_EQ(set.Page(set.LastLeaf()).count, 0);
  SetValueBigint(key, 12345);
  ASSERT_EQ(set.Remove(&key), kOk);  // not held: nothing happens
  const std::vector<int64_t> walked = Walk(set);
  ASSERT_EQ(walked.size(), n - first_leaf_rows - last_leaf_rows);
  EXPECT_EQ(walked.front(), static_cast<int64_t>(first_leaf_rows) * 2);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  // Keys in the middle are still found although the rightmost leaf is empty.
  SetValueBigint(key, walked[walked.size() / 2]);
  ASSERT_EQ(set.Find(&key, &found, &entry, nullptr), kOk);
  EXPECT_TRUE(found);
  ExpectSound(set);
}

TEST(SortRowSetTest, WalkErrors) {
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(nullptr, 1, kAscending, nullptr, nullptr, 0), kOk);
  void* row = nullptr;
  void* keys = nullptr;
  EXPECT_EQ(set.NextRow(&row, &keys), CSortRowSet::kNoReadPage);
  EXPECT_EQ(set.StartWalk(), kOk);  // an empty set walks to its end at once
  EXPECT_EQ(set.NextRow(&row, &keys), kOk);
  EXPECT_EQ(row, nullptr);
  Rows rows(2);
  rows.Set(0, 1);
  rows.Set(1, 2);
  ASSERT_EQ(Add(set, rows.Row(0), SortInsertMode::kOrdered), kOk);  // the set makes its own pool
  ASSERT_EQ(Add(set, rows.Row(1), SortInsertMode::kOrdered), kOk);
  EXPECT_EQ(set.StartWalk(), kOk);
  ASSERT_EQ(set.NextRow(&row, &keys), kOk);
  ASSERT_EQ(set.NextRow(&row, &keys), kOk);
  ValueCell key{};
  SetValueBigint(key, 1);
  ASSERT_EQ(set.Remove(&key), kOk);
  SetValueBigint(key, 2);
  ASSERT_EQ(set.Remove(&key), kOk);
  ExpectSound(set);
  // The read position now lies past the entries of the only page.
  EXPECT_EQ(set.NextRow(&row, &keys), CSortRowSet::kOutOfBounds);
}

// One ascending BIGINT column over 256-byte pages, the first in `first_page`.
int32_t InitSmallPages(CSortRowSet& set, CTrelunBufferPool& pool, uint8_t* first_page, uint32_t stored_keys) {
  return set.Init({.pool = &pool,
                   .first_page = first_page,
                   .page_size = 256,
                   .stored_keys = stored_keys,
                   .key_columns = 1,
                   .order = kAscending});
}

TEST(SortRowSetTest, StoredKeysSmallPagesAndGroupRows) {
  CTrelunBufferPool pool;
  alignas(8) uint8_t first_page[256];
  CSortRowSet set;
  // Two stored keys: 8 entries per leaf, 21 per inner page.
  ASSERT_EQ(InitSmallPages(set, pool, first_page, 2), 0);
  EXPECT_EQ(set.LeafCapacity(), 8u);
  Rows rows(100);
  std::vector<int64_t> order(100);
  for (size_t i = 0; i < 100; ++i) order[i] = static_cast<int64_t>((i * 37) % 100);
  for (size_t i = 0; i < 100; ++i) {
    rows.Set(i, order[i]);
    const uint64_t stored[2] = {static_cast<uint64_t>(order[i]) * 3, 7};
    bool found = false;
    SortEntry* entry = nullptr;
    ASSERT_EQ(set.Insert({rows.Row(i), SortInsertMode::kOrdered, stored, 2}, &found, &entry), kOk);
  }
  EXPECT_EQ(set.StartWalk(), kOk);
  void* row = nullptr;
  void* keys = nullptr;
  for (int64_t expected = 0; expected < 100; ++expected) {
    ASSERT_EQ(set.NextRow(&row, &keys), kOk);
    ASSERT_EQ(KeyOf(row), expected);
    uint64_t stored[2];
    std::memcpy(stored, keys, sizeof stored);
    EXPECT_EQ(stored[0], static_cast<uint64_t>(expected) * 3);
    EXPECT_EQ(stored[1], 7u);
  }
  ExpectSound(set);
  EXPECT_EQ(set.Init({.pool = &pool, .first_page = first_page, .page_size = 40, .key_columns = 1, .order = kAscending}),
            CSortRowSet::kBadArgument);

  // Rows of column groups, compared group by group.
  ValueCell cells[3][2] = {};
  RowColumnGroup groups[3][1];
  const int32_t values[3][2] = {{2, 1}, {1, 9}, {2, 0}};
  CSortRowSet grouped;
  ASSERT_EQ(grouped.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  grouped.SetRowKind(CSortRowSet::kRowGroups);
  for (int r = 0; r < 3; ++r) {
    SetValueInt(cells[r][0], values[r][0]);
    SetValueInt(cells[r][1], values[r][1]);
    groups[r][0] = {2, cells[r]};
    ASSERT_EQ(Add(grouped, groups[r], SortInsertMode::kOrdered), kOk);
  }
  ExpectSound(grouped);
  EXPECT_EQ(grouped.StartWalk(), kOk);
  for (int expected : {1, 2, 0}) {
    ASSERT_EQ(grouped.NextRow(&row, &keys), kOk);
    EXPECT_EQ(row, groups[expected]);
  }
}

class Counted : public CRowObject {
 public:
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }

 private:
  int* alive_;
};

TEST(SortRowSetTest, ReleaseRowsAndResetKeepTheFirstPage) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  const int marker = 1;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, &marker, 2), kOk);
  Rows rows(600);
  int alive = 0;
  std::vector<CRowObject*> objects(600 * 2);
  for (size_t i = 0; i < 600; ++i) {
    rows.Set(i, static_cast<int64_t>(i));
    bool found = false;
    SortEntry* entry = nullptr;
    ASSERT_EQ(set.Insert({rows.Row(i), SortInsertMode::kOrdered}, &found, &entry), kOk);
    objects[2 * i] = new Counted(&alive);
    objects[2 * i + 1] = i % 2 == 0 ? new Counted(&alive) : nullptr;
    entry->SetObjects(&objects[2 * i]);
  }
  EXPECT_EQ(alive, 900);
  uint8_t* const first_page = set.Page(1).memory;
  set.Reset();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(objects[0], nullptr);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.PageCount(), 2u);
  EXPECT_EQ(set.Page(1).memory, first_page);
  ExpectSound(set);
  // The set works again after the reset.
  ASSERT_EQ(Add(set, rows.Row(5), SortInsertMode::kOrdered), kOk);
  ASSERT_EQ(Add(set, rows.Row(3), SortInsertMode::kOrdered), kOk);
  EXPECT_EQ(Walk(set), (std::vector<int64_t>{3, 5}));
  set.ReleaseRows();  // entries without objects are skipped
}

// A null row goes to the end unordered, as an append does, also when the
// set already holds rows; a marking mode adds nothing for it.
TEST(SortRowSetTest, NullRowsGoToTheEnd) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  Rows rows(2);
  rows.Set(0, 4);
  rows.Set(1, 2);
  ASSERT_EQ(Add(set, rows.Row(0), SortInsertMode::kOrdered), kOk);
  ASSERT_EQ(Add(set, nullptr, SortInsertMode::kMarkMatch), kOk);
  EXPECT_EQ(set.Count(), 1);
  ASSERT_EQ(Add(set, nullptr, SortInsertMode::kOrdered), kOk);
  ASSERT_EQ(Add(set, rows.Row(1), SortInsertMode::kOrdered), kOk);
  ExpectSound(set);
  EXPECT_EQ(set.StartWalk(), kOk);
  std::vector<const void*> walked;
  void* row = nullptr;
  void* keys = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(set.NextRow(&row, &keys), kOk);
    walked.push_back(row);
  }
  EXPECT_EQ(walked, (std::vector<const void*>{rows.Row(1), rows.Row(0), nullptr}));
}

// Keys 0 .. n-1 in a scattered order, inserted ordered into a plain set.
void AddScattered(CSortRowSet& set, Rows& rows) {
  const size_t n = rows.cells.size() / rows.width;
  for (size_t i = 0; i < n; ++i) {
    rows.Set(i, static_cast<int64_t>((i * 7919) % n));
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  }
}

// A held row whose sort column changed breaks the order the set keeps;
// CheckInvariants names it.
TEST(SortRowSetTest, CheckInvariantsSeesAChangedRow) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  Rows rows(2000);
  AddScattered(set, rows);
  ExpectSound(set);
  rows.Set(0, 5000);
  const char* broken = nullptr;
  EXPECT_EQ(set.CheckInvariants(&broken), CSortRowSet::kBrokenInvariant);
  EXPECT_NE(broken, nullptr);
}

// Rows in arbitrary order are collected and sorted once when the order is
// read: over small pages (several inner levels), with many equal keys,
// which keep the order they came in, and with stored keys and objects that
// travel with their rows.
// Keys drawn from `spread` values: many rows share a key (and so a prefix)
// when it is small, which the sort must leave in the order they came.
class SortRowSetRunOrderTest : public ::testing::TestWithParam<int64_t> {};

TEST_P(SortRowSetRunOrderTest, CollectedRowsSettleInOrderWithTheirEntries) {
  CTrelunBufferPool pool;
  alignas(8) uint8_t first_page[256];
  CSortRowSet set;
  // One stored key: 10 entries per leaf, 21 per inner page.
  ASSERT_EQ(InitSmallPages(set, pool, first_page, 1), 0);
  constexpr size_t kRows = 5000;
  const int64_t spread = GetParam();
  Rows rows(kRows);
  std::vector<CRowObject*> objects(kRows);
  std::mt19937_64 random(3);
  for (size_t i = 0; i < kRows; ++i) {
    // The smallest and the largest first: every later key falls between them.
    const int64_t key = i < 2 ? static_cast<int64_t>(i) * (spread + 1)
                              : 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(spread));
    rows.Set(i, key, static_cast<int32_t>(i));
    const uint64_t stored = i * 3;
    bool found = true;
    SortEntry* entry = nullptr;
    ASSERT_EQ(set.Insert({rows.Row(i), SortInsertMode::kOrdered, &stored, 1}, &found, &entry), kOk);
    EXPECT_FALSE(found);
    entry->SetObjects(&objects[i]);
    EXPECT_EQ(set.IsCollecting(), i >= 2) << i;
  }
  EXPECT_EQ(set.Count(), static_cast<int32_t>(kRows));
  ExpectSound(set);
  ASSERT_EQ(set.Settle(), kOk);
  EXPECT_FALSE(set.IsCollecting());
  ExpectSound(set);
  EXPECT_EQ(set.Page(set.Root()).kind, CSortRowSet::kInnerPage);
  ASSERT_EQ(set.StartWalk(), kOk);
  int64_t previous_key = -1;
  int32_t previous_arrival = -1;
  for (size_t n = 0; n < kRows; ++n) {
    SortEntry* entry = nullptr;
    ASSERT_EQ(set.NextEntry(&entry), kOk);
    const auto* row = static_cast<const ValueCell*>(entry->row);
    const int32_t arrival = row[1].Int();
    ASSERT_LE(previous_key, row[0].Bigint()) << n;
    if (previous_key == row[0].Bigint()) {
      EXPECT_LT(previous_arrival, arrival) << n;
    }
    uint64_t stored = 0;
    std::memcpy(&stored, entry->Keys(), sizeof stored);
    EXPECT_EQ(stored, static_cast<uint64_t>(arrival) * 3);
    EXPECT_EQ(entry->Objects(), &objects[static_cast<size_t>(arrival)]);
    previous_key = row[0].Bigint();
    previous_arrival = arrival;
  }
}

INSTANTIATE_TEST_SUITE_P(KeySpreads, SortRowSetRunOrderTest, ::testing::Values(3, 700, int64_t{1} << 40));

// After a run settled the set is an ordinary tree: rows go in one by one,
// lookups and removals see every row, and a set of more than one leaf never
// starts a run again.
TEST(SortRowSetRunTest, SettledSetTakesFurtherRowsOneByOne) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  Rows rows(3000);
  for (size_t i = 0; i < 3000; ++i) rows.Set(i, static_cast<int64_t>((i * 7919) % 3000));
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
  EXPECT_TRUE(set.IsCollecting());
  ValueCell key{};
  SetValueBigint(key, 1234);
  bool found = false;
  SortEntry* entry = nullptr;
  ASSERT_EQ(set.Find(&key, &found, &entry, nullptr), kOk);  // settles
  EXPECT_FALSE(set.IsCollecting());
  for (size_t i = 2000; i < 3000; ++i) {
    ASSERT_EQ(Add(set, rows.Row(i), SortInsertMode::kOrdered), kOk);
    ASSERT_FALSE(set.IsCollecting());
  }
  for (int64_t k = 0; k < 3000; k += 2) {
    SetValueBigint(key, k);
    ASSERT_EQ(set.Remove(&key), kOk);
  }
  std::vector<int64_t> expected;
  for (int64_t k = 1; k < 3000; k += 2) expected.push_back(k);
  EXPECT_EQ(Walk(set), expected);
}

// A pool out of room for the sort keys leaves the run as it was: the walk
// is refused, and goes through once memory is back.
TEST(SortRowSetRunTest, SettlingWithoutMemoryLosesNoRow) {
  class LimitedPool : public CTrelunBufferPool {
   public:
    void* Alloc(uint32_t n) override { return refuse ? nullptr : CTrelunBufferPool::Alloc(n); }
    bool refuse = false;
  };
  LimitedPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  Rows rows(1500);
  AddScattered(set, rows);
  ASSERT_TRUE(set.IsCollecting());
  pool.refuse = true;
  EXPECT_EQ(set.StartWalk(), CSortRowSet::kOutOfMemory);
  ValueCell key{};
  SetValueBigint(key, 7);
  bool found = false;
  SortEntry* entry = nullptr;
  EXPECT_EQ(set.Find(&key, &found, &entry, nullptr), CSortRowSet::kOutOfMemory);
  EXPECT_TRUE(set.IsCollecting());
  EXPECT_EQ(set.Count(), 1500);
  ExpectSound(set);
  pool.refuse = false;
  std::vector<int64_t> expected(1500);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int64_t>(i);
  EXPECT_EQ(Walk(set), expected);
}

#if TRELUN_DCHECK_IS_ON
// Pages live in the owner's pool: a set used after the pool was reset under
// it is a fault of the caller, which debug builds stop at.
TEST(SortRowSetDeathTest, UseAfterThePoolWasResetIsCaught) {
  CTrelunBufferPool pool;
  CSortRowSet set;
  ASSERT_EQ(set.InitPlain(&pool, 1, kAscending, nullptr, nullptr, 0), kOk);
  Rows rows(2000);
  AddScattered(set, rows);
  pool.Reset();
  EXPECT_DEATH(EXPECT_EQ(set.StartWalk(), kOk), "PoolHoldsPages");
}
#endif

}  // namespace
}  // namespace trelun
