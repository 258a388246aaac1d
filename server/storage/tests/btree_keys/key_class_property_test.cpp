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

bool RowLess(const Row& x, const Row& y) {
  int32_t ax = OrderA(x.a);
  int32_t ay = OrderA(y.a);
  if (ax != ay) return ax < ay;
  if (ax == 1 && x.a.Int() != y.a.Int()) return x.a.Int() < y.a.Int();
  int32_t sign = CompareCellOrder(x.b, y.b);
  if (sign != 0) return sign < 0;
  return x.id < y.id;
}

struct RowOrder {
  bool operator()(const Row& x, const Row& y) const { return RowLess(x, y); }
};

// The SQL meaning of one condition on one value, independent of the index.
bool Passes(const KeyCondition& c, const ValueCell& x) {
  bool is_null = x.type == ValueType::Null;
  if (c.kind == kKindIsNull) return is_null;
  if (c.kind == kKindIsNotNull) return !is_null;
  if (is_null) return false;
  int32_t lo = CompareCellOrder(x, c.low);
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
    default: return lo > 0 && hi < 0;
  }
}

bool RowPasses(const KeyConditionList& list, const Row& row) {
  if (!Passes(list.items[0], row.a)) return false;
  return list.count < 2 || Passes(list.items[1], row.b);
}

ValueCell RandomA(std::mt19937& random) {
  switch (random() % 10) {
    case 0: return NullCell();
    case 1: return IntCell(INT32_MIN);
    default: return IntCell(static_cast<int32_t>(random() % 40) - 5);
  }
}

ValueCell RandomB(std::mt19937& random) {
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
  first.kind = list.count == 2 ? kKindEqual : kKinds[random() % std::size(kKinds)];
  int32_t low = static_cast<int32_t>(random() % 44) - 7;
  first.low = random() % 12 == 0 ? IntCell(INT32_MIN) : IntCell(low);
  first.high = IntCell(low + static_cast<int32_t>(random() % 10));
  if (list.count == 2) {
    KeyCondition& second = list.items[1];
    second.kind = kKinds[random() % std::size(kKinds)];
    second.low = RandomB(random);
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
      reader.Put(id, {row.a, row.b, BigintCell(id)});
      ASSERT_EQ(h.InsertKey(RowKey({row.a, row.b}, id)), kOk);
      all.push_back(row);
      live.insert(row);
    }
    std::shuffle(all.begin(), all.end(), random);
    for (size_t i = 0; i < all.size() / 3; ++i) {
      if (i % 2 == 0) h.context.oldest_active_stamp = (i % 4 == 0) ? 1000 : 1;
      const Row& row = all[i];
      ASSERT_EQ(h.RemoveKey(RowKey({row.a, row.b}, row.id)), kOk);
      live.erase(live.find(row));
    }
    ASSERT_GE(h.RootLevel(), 2);
    std::vector<Row> walked;
    ASSERT_EQ(h.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* key) {
      Row row{};
      row.id = keys.GetKeyDataID(node, key);
      EXPECT_EQ(keys.GetKeyValue(key, 0, row.a), kOk);
      EXPECT_EQ(keys.GetKeyValue(key, 1, row.b), kOk);
      walked.push_back(row);
    }), kOk);
    ASSERT_EQ(Ids(walked), Ids(std::vector<Row>(live.begin(), live.end())));

    for (int round = 0; round < 400; ++round) {
      KeyConditionList list = RandomCondition(random);
      std::vector<Row> expected;
      for (const Row& row : walked) {
        if (RowPasses(list, row)) expected.push_back(row);
      }
      for (uint8_t direction : {kScanForward, kScanBackward}) {
        std::vector<int64_t> got;
        ASSERT_EQ(h.RangeRead(list, direction, [&](const uint8_t* key) { got.push_back(keys.GetKeyDataID(nullptr, key)); }),
                  kOk);
        if (direction == kScanBackward) std::reverse(got.begin(), got.end());
        ASSERT_EQ(got, Ids(expected)) << "seed " << seed << " round " << round << " kind "
                                      << int(list.items[list.count - 1].kind)
                                      << (direction == kScanForward ? " forward" : " backward") << " count "
                                      << list.count << " a " << list.items[0].low.Int() << " b "
                                      << (list.count > 1 ? list.items[1].low.Double() : 0.0);
      }
    }
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

using FakeIndexFileRef = testing::FakeIndexFile&;

// A chain of disk leaves driven the way the tree drives its leaves: a key
// goes into the first leaf whose largest key is not below it, a full leaf
// splits at the new key, a removed key waits in the old-key area.
class DiskLeafChain {
 public:
  DiskLeafChain(FakeIndexFileRef file, const CDiskCommIndex& keys) : file_(file), keys_(keys) {
    uint32_t block = 0;
    EXPECT_EQ(file_.AllocBlock(kIndex, kLeafLevel, &block), kOk);
    InitDiskNode(Node(block), kDiskLeafEntryWidth, kLeafLevel);
    first_ = block;
  }

  [[nodiscard]] int32_t Insert(const KeyConditionList& key) {
    uint32_t block = 0;
    int32_t position = 0;
    int32_t code = Locate(key, false, &block, &position);
    if (code != kOk) return code;
    code = keys_.InsertLeafKey(Node(block), position, key);
    if (code != kOk && code != kOutOfMemory) return code;
    if (code == kOk) return kOk;
    NodeGuard guard;
    code = guard.Pin(&file_, block, kLeafLevel);
    uint32_t right = 0;
    if (code == kOk) code = keys_.SplitAndInsert(&file_, kIndex, guard, block, position, &key, 0, &right);
    return code;
  }

  [[nodiscard]] int32_t Remove(const KeyConditionList& key, int64_t id, int64_t stamp, int64_t oldest) {
    uint32_t block = 0;
    int32_t position = 0;
    int32_t code = Locate(key, false, &block, &position);
    if (code != kOk) return code;
    for (; block != 0; block = Node(block)->RightLink, position = 0) {
      DiskIndexNode* node = Node(block);
      for (int32_t i = position; i < node->NewKeyCount; ++i) {
        if (keys_.GetKeyDataID(node, node->Entry(i)) == id) return keys_.DeleteKeyFromNode(node, i, stamp, oldest);
      }
    }
    return kBtreeNoKeyMatched;
  }

  // A forward range read from the first key at or after (after) the low
  // bound, or from the first leaf.
  [[nodiscard]] int32_t RangeRead(const KeyConditionList& list, bool from_edge, bool after,
                                  std::vector<int64_t>* out) {
    uint32_t block = first_;
    int32_t entry = 0;
    if (!from_edge) {
      int32_t code = Locate(list, after, &block, &entry);
      if (code != kOk) return code;
    }
    for (; block != 0; block = Node(block)->RightLink, entry = 0) {
      const DiskIndexNode* node = Node(block);
      for (; entry < node->NewKeyCount; ++entry) {
        bool go_on = true;
        bool match = true;
        int32_t code = keys_.CheckRangeKey(list, node, node->Entry(entry), list.count - 1, &go_on, &match);
        if (code != kOk) return code;
        if (match) out->push_back(keys_.GetKeyDataID(node, node->Entry(entry)));
        if (!go_on) return kOk;
      }
      if (keys_.IsContinueScan(list, node, kScanForward) == 0) return kOk;
    }
    return kOk;
  }

  template <typename Visit>
  void Walk(Visit visit) {
    for (uint32_t block = first_; block != 0; block = Node(block)->RightLink) {
      const DiskIndexNode* node = Node(block);
      for (int32_t i = 0; i < node->NewKeyCount; ++i) visit(node, node->Entry(i));
    }
  }

 private:
  static constexpr uint32_t kIndex = 5;
  DiskIndexNode* Node(uint32_t block) { return AsDiskNode(file_.Block(block)); }

  // The leaf and entry where keys at (or after) the list's values begin.
  int32_t Locate(const KeyConditionList& list, bool after, uint32_t* block, int32_t* position) {
    int32_t last = RangeColumn(list);
    for (*block = first_;; *block = Node(*block)->RightLink) {
      const DiskIndexNode* node = Node(*block);
      int32_t sign = 0;
      int32_t bound_end = 0;
      int32_t code = keys_.Compare(list, node, reinterpret_cast<const uint8_t*>(&node->MaxKey), kSearchModeLower,
                                   last, &bound_end, &sign);
      if (code != kOk) return code;
      if ((after ? sign < 0 : sign <= 0) || node->RightLink == 0) break;
    }
    const DiskIndexNode* node = Node(*block);
    for (*position = 0; *position < node->NewKeyCount; ++*position) {
      int32_t sign = 0;
      int32_t bound_end = 0;
      int32_t code = keys_.Compare(list, node, node->Entry(*position), kSearchModeLower, last, &bound_end, &sign);
      if (code != kOk) return code;
      if (after ? sign < 0 : sign <= 0) break;
    }
    return kOk;
  }

  FakeIndexFileRef file_;
  const CDiskCommIndex& keys_;
  uint32_t first_ = 0;
};

struct TextRow {
  std::string text;
  bool null;
  int64_t id;
  ValueCell Cell() const { return null ? NullCell() : BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size())); }
};

struct TextRowOrder {
  bool operator()(const TextRow& x, const TextRow& y) const {
    int32_t sign = CompareCellOrder(x.Cell(), y.Cell());
    return sign != 0 ? sign < 0 : x.id < y.id;
  }
};

TEST(KeyClassProperty, DiskRangeReadsAgreeWithAWalkAndAMultiset) {
  static const char* const kTexts[] = {"", "a", "A", "a ", "ab", "AB ", "b", "B", "ba", "zz", "Zz  ", "m"};
  static const uint8_t kKinds[] = {kKindEqual, kKindGreater, kKindGreaterEqual, kKindLess, kKindLessEqual,
                                   kKindBetween, kKindBetweenOpenLow, kKindBetweenOpenHigh, kKindBetweenOpen,
                                   kKindIsNull, kKindIsNotNull};
  for (uint32_t seed : {1u, 2u}) {
    std::mt19937 random(seed);
    testing::FakeIndexFile file;
    DiskKeyColumns columns;
    columns.count = 2;
    columns.columns[0] = {ValueType::Varchar, false};
    columns.columns[1] = {ValueType::Bigint, false};
    CDiskCommIndex keys(&columns);
    DiskLeafChain chain(file, keys);
    std::multiset<TextRow, TextRowOrder> live;
    std::vector<TextRow> all;
    for (int64_t id = 1; id <= 3000; ++id) {
      // Long texts so the chain has many leaves.
      TextRow row{std::string(kTexts[random() % std::size(kTexts)]) + (random() % 2 ? "" : std::string(200, 'q')),
                  random() % 9 == 0, id};
      all.push_back(row);
    }
    for (const TextRow& row : all) {
      ASSERT_EQ(chain.Insert(RowKey({row.Cell()}, row.id)), kOk);
      live.insert(row);
    }
    std::vector<TextRow> order = all;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size() / 3; ++i) {
      const TextRow& row = order[i];
      ASSERT_EQ(chain.Remove(RowKey({row.Cell()}, row.id), row.id, 50, i % 2 == 0 ? 51 : 1), kOk);
      live.erase(live.find(row));
    }
    std::vector<int64_t> walked;
    std::vector<ValueCell> values;
    chain.Walk([&](const DiskIndexNode* node, const uint8_t* key) {
      walked.push_back(keys.GetKeyDataID(node, key));
      ValueCell cell;
      EXPECT_EQ(keys.GetKeyValue(node, key, 0, cell), kOk);
      values.push_back(cell);
    });
    std::vector<int64_t> from_set;
    for (const TextRow& row : live) from_set.push_back(row.id);
    ASSERT_EQ(walked, from_set);
    for (int round = 0; round < 300; ++round) {
      KeyConditionList list;
      list.count = 1;
      KeyCondition& c = list.items[0];
      c.kind = kKinds[random() % std::size(kKinds)];
      std::string low = kTexts[random() % std::size(kTexts)];
      std::string high = kTexts[random() % std::size(kTexts)];
      if (CompareCellOrder(BytesCell(ValueType::Varchar, high.data(), static_cast<uint32_t>(high.size())),
                           BytesCell(ValueType::Varchar, low.data(), static_cast<uint32_t>(low.size()))) < 0) {
        std::swap(low, high);
      }
      c.low = BytesCell(ValueType::Varchar, low.data(), static_cast<uint32_t>(low.size()));
      c.high = BytesCell(ValueType::Varchar, high.data(), static_cast<uint32_t>(high.size()));
      std::vector<int64_t> expected;
      for (size_t i = 0; i < walked.size(); ++i) {
        if (Passes(c, values[i])) expected.push_back(walked[i]);
      }
      bool from_edge = c.kind == kKindLess || c.kind == kKindLessEqual || c.kind == kKindIsNull;
      bool after = c.kind == kKindGreater || c.kind == kKindBetweenOpenLow || c.kind == kKindBetweenOpen ||
                   c.kind == kKindIsNotNull;
      KeyConditionList start = list;
      if (c.kind == kKindIsNotNull) start.items[0].low = NullCell();
      std::vector<int64_t> got;
      ASSERT_EQ(chain.RangeRead(c.kind == kKindIsNotNull ? start : list, from_edge, after, &got), kOk);
      ASSERT_EQ(got, expected) << "seed " << seed << " kind " << int(c.kind) << " '" << low << "'..'" << high << "'";
    }
    EXPECT_EQ(file.PinsHeld(), 0);
  }
}

}  // namespace
}  // namespace trelun
