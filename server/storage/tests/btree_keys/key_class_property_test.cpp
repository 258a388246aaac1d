/*
 * Builds a multi-level B-tree from random rows, removes a third of them and checks what the tree
 * returns against plain models, once for the numeric key class and once for the disk key class
 * with a collated text column. A full walk must first match a multiset kept in step with the tree;
 * the walked rows then serve as the reference for range reads. Each random condition is applied to
 * the walked values by simple predicates, and the tree's forward and backward reads must give the
 * same DataIDs in the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/rows/cell_order.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::FakeRowReader;
using testing::NumericColumns;
using testing::RowKey;

// One row of the index: (INT, DOUBLE) and its DataID.
struct Row {
  ValueCell a;
  ValueCell b;
  int64_t id;
};

// The index order: NULL below every value, the smallest INT sharing
// NULL's place (the DataID orders them), −0.0 equal to +0.0.
int32_t OrderA(const ValueCell& a) {
  return a.type == ValueType::Null || a.Int() == INT32_MIN ? 0 : 1;
}

// The INT values are compared only when both rows rank 1, so a NULL and INT32_MIN tie on the first
// column and fall through to b. For example (NULL, 2.5, id 9) sorts after (INT32_MIN, 2.5, id 4),
// because only the DataID differs in rank.
bool RowLess(const Row& x, const Row& y) {
  int32_t ax = OrderA(x.a);
  int32_t ay = OrderA(y.a);
  if (ax != ay) return ax < ay;
  if (ax == 1 && x.a.Int() != y.a.Int()) return x.a.Int() < y.a.Int();
  int32_t sign = CompareCellOrder(x.b, y.b);
  if (sign != 0) return sign < 0;
  return x.id < y.id;
}

// DataIDs are unique in the test, so no two rows compare equal and a find() by a whole row lands
// on exactly that row.
struct RowOrder {
  bool operator()(const Row& x, const Row& y) const { return RowLess(x, y); }
};

// The SQL meaning of one condition on one value, independent of the index.
bool Passes(const KeyCondition& c, const ValueCell& x) {
  bool is_null = x.type == ValueType::Null;
  if (c.kind == kKindIsNull) return is_null;
  if (c.kind == kKindIsNotNull) return !is_null;
  // A NULL passes no comparison, whatever the bounds are. It has to leave here, since the cell
  // order below would rank it under every value and let it pass a "less than".
  if (is_null) return false;
  int32_t lo = CompareCellOrder(x, c.low);
  // Computed for every kind but used by the two-sided ones alone, so a one-sided condition may
  // carry any high bound comparable with x.
  int32_t hi = CompareCellOrder(x, c.high);
  switch (c.kind) {
    case kKindEqual: return lo == 0;
    case kKindGreater: return lo > 0;
    case kKindGreaterEqual: return lo >= 0;
    case kKindLess: return lo < 0;
    case kKindLessEqual: return lo <= 0;
    case kKindBetween: return lo >= 0 && hi <= 0;
    case kKindBetweenOpenLow: return lo > 0 && hi <= 0;
    case kKindBetweenOpenHigh: return lo >= 0 && hi < 0;
    // Stands for the range open at both ends. Any other kind would land here too, which is why the
    // disk test sends LIKE prefix conditions to PassesPrefix instead.
    default: return lo > 0 && hi < 0;
  }
}

bool RowPasses(const KeyConditionList& list, const Row& row) {
  if (!Passes(list.items[0], row.a)) return false;
  return list.count < 2 || Passes(list.items[1], row.b);
}

// One value in ten is NULL and one is INT32_MIN, so the shared lowest place is crowded. The rest
// lie in -5..34, which gives thousands of rows long runs of equal values that b and the DataID
// must order.
ValueCell RandomA(std::mt19937& random) {
  switch (random() % 10) {
    case 0: return NullCell();
    case 1: return IntCell(INT32_MIN);
    default: return IntCell(static_cast<int32_t>(random() % 40) - 5);
  }
}

ValueCell RandomB(std::mt19937& random) {
  // Both zeros are in the list: they are equal in the index order, so rows holding either must mix
  // by DataID and answer the same conditions.
  static const double kValues[] = {-0.0, 0.0, -1.5, 2.5, 7.0, 1e300};
  if (random() % 8 == 0) return NullCell();
  return DoubleCell(kValues[random() % std::size(kValues)], ValueType::Double);
}

KeyConditionList RandomCondition(std::mt19937& random) {
  static const uint8_t kKinds[] = {kKindEqual, kKindGreater, kKindGreaterEqual, kKindLess, kKindLessEqual,
                                   kKindBetween, kKindBetweenOpenLow, kKindBetweenOpenHigh, kKindBetweenOpen};
  KeyConditionList list;
  list.count = 1 + static_cast<int32_t>(random() % 2);
  KeyCondition& first = list.items[0];
  // A condition on two columns needs an equality on the first, because only then do the matching
  // keys lie side by side in the index and a range on the second column can bound them.
  first.kind = list.count == 2 ? kKindEqual : kKinds[random() % std::size(kKinds)];
  // The low bound falls in -7..36, a little past the stored -5..34 on both sides, so some ranges
  // start before the first ordinary value or after the last.
  int32_t low = static_cast<int32_t>(random() % 44) - 7;
  first.low = random() % 12 == 0 ? IntCell(INT32_MIN) : IntCell(low);
  // Never below the low bound: the offset is 0..9, and when the low bound became INT32_MIN the
  // high one still comes from the ordinary number. An offset of 0 gives a one-value range, which
  // is empty when an end is open.
  first.high = IntCell(low + static_cast<int32_t>(random() % 10));
  if (list.count == 1 && random() % 6 == 0) {
    // IS NULL and IS NOT NULL position at the NULLs, which the smallest
    // INT shares.
    first.kind = random() % 2 == 0 ? kKindIsNull : kKindIsNotNull;
    first.low = first.high = NullCell();
  }
  if (list.count == 2) {
    KeyCondition& second = list.items[1];
    second.kind = kKinds[random() % std::size(kKinds)];
    second.low = RandomB(random);
    // The next line reads the bound as a double to derive the high one, so a NULL drawn here is
    // replaced by zero.
    if (second.low.type == ValueType::Null) second.low = DoubleCell(0.0, ValueType::Double);
    second.high = DoubleCell(second.low.Double() + static_cast<double>(random() % 4), ValueType::Double);
  }
  return list;
}

std::vector<int64_t> Ids(const std::vector<Row>& rows) {
  std::vector<int64_t> out;
  for (const Row& row : rows) out.push_back(row.id);
  return out;
}

TEST(KeyClassProperty, NumericRangeReadsAgreeWithAWalkAndAMultiset) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    FakeRowReader reader;
    NumericKeyColumns columns = NumericColumns({{ValueType::Int, 0, 0}, {ValueType::Double, 0, 0}});
    CMemoryTableMultiNum keys(&columns, &reader);
    testing::KeyTreeHarness h(&keys);
    std::multiset<Row, RowOrder> live;
    std::vector<Row> all;
    for (int64_t id = 1; id <= 6000; ++id) {
      Row row{RandomA(random), RandomB(random), id};
      // The reader must know the row before its key is used: the stored bytes of a NULL and of
      // INT32_MIN are the same, and the row is what tells them apart.
      reader.Put(id, {row.a, row.b, BigintCell(id)});
      ASSERT_EQ(h.InsertKey(RowKey({row.a, row.b}, id)), kOk);
      all.push_back(row);
      live.insert(row);
    }
    std::shuffle(all.begin(), all.end(), random);
    for (size_t i = 0; i < all.size() / 3; ++i) {
      // The stamp changes on even steps and stays for the odd step after it: steps 0 and 1 run
      // with 1000, steps 2 and 3 with 1, steps 4 and 5 with 1000 again. Removals therefore meet
      // both settings throughout the loop.
      if (i % 2 == 0) h.context.oldest_active_stamp = (i % 4 == 0) ? 1000 : 1;
      const Row& row = all[i];
      ASSERT_EQ(h.RemoveKey(RowKey({row.a, row.b}, row.id)), kOk);
      live.erase(live.find(row));
    }
    // A tree that stayed shallow would leave moves between nodes untested, so the run stops here
    // if the root sits below level 2.
    ASSERT_GE(h.RootLevel(), 2);
    // The reads' snapshot is newer than every removal: old keys are not theirs.
    h.context.snapshot_stamp = h.context.transaction_stamp + 1;
    std::vector<Row> walked;
    ASSERT_EQ(h.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* key) {
      Row row{};
      row.id = keys.GetKeyDataID(node, key);
      EXPECT_EQ(keys.GetKeyValue(key, 0, row.a), kOk);
      EXPECT_EQ(keys.GetKeyValue(key, 1, row.b), kOk);
      walked.push_back(row);
    }), kOk);
    // Once the walk is known to hold the right rows in the right order, it can stand in as the
    // reference below, and a later mismatch points at the range read.
    ASSERT_EQ(Ids(walked), Ids(std::vector<Row>(live.begin(), live.end())));

    for (int round = 0; round < 400; ++round) {
      KeyConditionList list = RandomCondition(random);
      std::vector<Row> expected;
      for (const Row& row : walked) {
        if (RowPasses(list, row)) expected.push_back(row);
      }
      for (uint8_t direction : {kScanForward, kScanBackward}) {
        std::vector<int64_t> got;
        ASSERT_EQ(h.RangeRead(list, direction, [&](const TableBTreeNode* node, const uint8_t* key) { got.push_back(keys.GetKeyDataID(node, key)); }),
                  kOk);
        // A backward read must be the exact mirror of a forward one, so after reversing, one
        // expected list serves both directions and the order is checked along with the content.
        if (direction == kScanBackward) std::reverse(got.begin(), got.end());
        ASSERT_EQ(got, Ids(expected)) << "seed " << seed << " round " << round << " kind "
                                      << int(list.items[list.count - 1].kind)
                                      << (direction == kScanForward ? " forward" : " backward") << " count "
                                      << list.count << " a " << list.items[0].low.Int() << " b "
                                      << (list.count > 1 ? list.items[1].low.Double() : 0.0);
      }
    }
    // Each walk, lookup and range read must release the pages it pinned; a pin left by any of them
    // shows up here.
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

// A row of the disk index: (VARCHAR, INT) and its DataID.
struct TextRow {
  std::string text;
  bool null;
  ValueCell number;
  int64_t id;
  // A row flagged as null keeps its text, but the key and the models see a NULL cell.
  ValueCell Cell() const { return null ? NullCell() : BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size())); }
};

struct TextRowOrder {
  bool operator()(const TextRow& x, const TextRow& y) const {
    int32_t sign = CompareCellOrder(x.Cell(), y.Cell());
    // Unlike RowLess, this order gives NULL and INT32_MIN no shared place: the cell order alone
    // ranks the numbers.
    if (sign == 0) sign = CompareCellOrder(x.number, y.number);
    return sign != 0 ? sign < 0 : x.id < y.id;
  }
};

// The SQL meaning of a LIKE prefix condition on one text: its first bytes
// equal to the prefix in the collation, or, when no more pattern follows,
// the whole text.
bool PassesPrefix(const KeyCondition& c, const ValueCell& x) {
  if (x.type == ValueType::Null) return false;
  if (!c.pattern_continues) return CompareCellOrder(x, c.low) == 0;
  // The text is cut to the prefix's byte length, or kept whole when shorter, so nothing past its
  // end is read. With prefix "ab", a text "abqq" is compared as "ab" and a text "a" as "a".
  uint32_t length = x.length < c.low.length ? x.length : c.low.length;
  return CompareCellOrder(BytesCell(ValueType::Varchar, x.Text(), length), c.low) == 0;
}

ValueCell TextCell(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

TEST(KeyClassProperty, DiskRangeReadsAgreeWithAWalkAndAMultiset) {
  static const char* const kTexts[] = {"", "a", "A", "a ", "ab", "AB ", "b", "B", "ba", "zz", "Zz  ", "m"};
  static const uint8_t kKinds[] = {kKindEqual, kKindGreater, kKindGreaterEqual, kKindLess, kKindLessEqual,
                                   kKindBetween, kKindBetweenOpenLow, kKindBetweenOpenHigh, kKindBetweenOpen,
                                   kKindIsNull, kKindIsNotNull, kKindLikePrefix};
  for (uint32_t seed : {1u, 2u}) {
    std::mt19937 random(seed);
    DiskKeyColumns columns;
    // The DataID is declared here as the third key column, after the text and the number.
    columns.count = 3;
    columns.columns[0] = {ValueType::Varchar, TextOrder::kCollation};
    columns.columns[1] = {ValueType::Int, TextOrder::kCollation};
    columns.columns[2] = {ValueType::Bigint, TextOrder::kCollation};
    CDiskCommIndex keys(&columns);
    testing::KeyTreeHarness h(&keys, 28);
    std::multiset<TextRow, TextRowOrder> live;
    std::vector<TextRow> all;
    for (int64_t id = 1; id <= 4000; ++id) {
      // Long texts so the tree has many leaves and inner levels; duplicates
      // of one text tell apart by the DataID alone.
      TextRow row{std::string(kTexts[random() % std::size(kTexts)]) + (random() % 2 ? "" : std::string(200, 'q')),
                  random() % 9 == 0, RandomA(random), id};
      all.push_back(row);
    }
    for (const TextRow& row : all) {
      ASSERT_EQ(h.InsertKey(RowKey({row.Cell(), row.number}, row.id)), kOk);
      live.insert(row);
    }
    std::vector<TextRow> order = all;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size() / 3; ++i) {
      // Old keys are purged in some rounds, kept for older readers in others.
      if (i % 2 == 0) h.context.oldest_active_stamp = (i % 4 == 0) ? 1000 : 1;
      const TextRow& row = order[i];
      ASSERT_EQ(h.RemoveKey(RowKey({row.Cell(), row.number}, row.id)), kOk);
      live.erase(live.find(row));
    }
    ASSERT_GE(h.RootLevel(), 2);
    // The reads' snapshot is newer than every removal: old keys are not theirs.
    h.context.snapshot_stamp = h.context.transaction_stamp + 1;
    std::vector<int64_t> walked;
    std::vector<ValueCell> values;
    std::vector<ValueCell> numbers;
    std::vector<std::string> texts;
    ASSERT_EQ(h.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* key) {
      walked.push_back(keys.GetKeyDataID(node, key));
      ValueCell cell;
      EXPECT_EQ(keys.GetKeyValue(node, key, 0, cell), kOk);
      // The bytes are copied while the node is at hand, since the cell itself must not be used for
      // its text after the walk moves on.
      texts.push_back(cell.type == ValueType::Varchar ? std::string(cell.Text(), cell.length) : std::string());
      values.push_back(cell);
      EXPECT_EQ(keys.GetKeyValue(node, key, 1, cell), kOk);
      numbers.push_back(cell);
    }), kOk);
    // The texts refer to the nodes: they are read again from copies.
    for (size_t i = 0; i < values.size(); ++i) {
      // This runs after the walk because texts no longer grows: a reallocation would move its
      // short strings, and cells made from them earlier would point at the old place.
      if (values[i].type == ValueType::Varchar) values[i] = TextCell(texts[i]);
    }
    std::vector<int64_t> from_set;
    for (const TextRow& row : live) from_set.push_back(row.id);
    ASSERT_EQ(walked, from_set);
    for (const TextRow& row : live) {
      bool found = false;
      ASSERT_EQ(h.FindKey(RowKey({row.Cell(), row.number}, row.id), &found), kOk);
      ASSERT_TRUE(found) << row.id;
    }
    for (int round = 0; round < 300; ++round) {
      KeyConditionList list;
      list.count = 1;
      KeyCondition& c = list.items[0];
      c.kind = kKinds[random() % std::size(kKinds)];
      c.pattern_continues = random() % 2 == 0;
      std::string low = kTexts[random() % std::size(kTexts)];
      std::string high = kTexts[random() % std::size(kTexts)];
      // Put in order by the collation, not by bytes, so that a range never has its ends reversed.
      if (CompareCellOrder(TextCell(high), TextCell(low)) < 0) std::swap(low, high);
      c.low = TextCell(low);
      c.high = TextCell(high);
      // IS NULL and IS NOT NULL position at the NULLs.
      if (c.kind == kKindIsNull || c.kind == kKindIsNotNull) c.low = c.high = NullCell();
      if (random() % 3 == 0) {
        // An equal text, then any kind on the INT column.
        c.kind = kKindEqual;
        list.count = 2;
        KeyConditionList numeric = RandomCondition(random);
        list.items[1] = numeric.items[0];
        // A two-column draw always has an equality first, so without this change half of the
        // second conditions would start out as equalities.
        if (numeric.count == 2) list.items[1].kind = kKindGreaterEqual;
      }
      std::vector<int64_t> expected;
      for (size_t i = 0; i < walked.size(); ++i) {
        bool passes = c.kind == kKindLikePrefix ? PassesPrefix(c, values[i]) : Passes(c, values[i]);
        if (list.count == 2) passes = passes && Passes(list.items[1], numbers[i]);
        if (passes) expected.push_back(walked[i]);
      }
      for (uint8_t direction : {kScanForward, kScanBackward}) {
        std::vector<int64_t> got;
        ASSERT_EQ(h.RangeRead(list, direction, [&](const TableBTreeNode* node, const uint8_t* key) {
          got.push_back(keys.GetKeyDataID(node, key));
        }), kOk);
        if (direction == kScanBackward) std::reverse(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "seed " << seed << " round " << round << " kind " << int(c.kind)
                                 << (direction == kScanForward ? " forward" : " backward") << " '" << low << "'..'"
                                 << high << "' continues " << c.pattern_continues << " count " << list.count
                                 << " second kind " << int(list.items[1].kind);
      }
    }
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

}  // namespace
}  // namespace trelun
