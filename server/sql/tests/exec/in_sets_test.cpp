// IN sets: distinct keys, row items, type classes, and the set's answer
// against the three-valued OR of = over its items.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/evaluator/value_compare.h"

namespace trelun {
namespace {

// Checks that a set filled through Start and Add gives, from Find, the same answer as comparing
// the probe with the items one by one: 1 for a match, 0 for none, 2 when a NULL leaves it open.
// Start comes first and takes the number of items; Add and Find then take the cells of one row.
// The earlier tests pin single rules with fixed items, and the last one holds random sets against
// a plain loop over the same items.
ValueCell Text(const char* text) { return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1)); }

uint8_t Probe(const InListSet& set, std::vector<ValueCell> probe) {
  // 0xEE is none of the answers 0, 1 and 2, so a Find that succeeds without writing its answer
  // fails the caller's comparison.
  uint8_t answer = 0xEE;
  EXPECT_EQ(set.Find(probe.data(), static_cast<uint8_t>(probe.size()), answer), 0);
  return answer;
}

TEST(InSets, DuplicateItemsGiveOneKey) {
  InListSet set;
  // Start is given the number of Add calls, duplicates included: four items go in here, though 2,
  // 2 and 2.0 share one key and 3 has the other.
  ASSERT_EQ(set.Start(4), 0);
  for (const ValueCell& item : {IntCell(2), BigintCell(2), IntCell(3), DoubleCell(2.0, ValueType::Double)}) {
    ASSERT_EQ(set.Add(&item, 1), 0);
  }
  EXPECT_EQ(set.ItemCount(), 2u);
  EXPECT_EQ(Probe(set, {IntCell(2)}), 1);
  EXPECT_EQ(Probe(set, {IntCell(4)}), 0);
}

TEST(InSets, ItemsOutliveTheTextsTheyCameFrom) {
  InListSet set;
  ASSERT_EQ(set.Start(1), 0);
  std::string text = "apple";
  // The 6 counts the five letters and the closing NUL, the same way Text measures the probe below.
  const ValueCell item = BytesCell(ValueType::Varchar, text.c_str(), 6);
  ASSERT_EQ(set.Add(&item, 1), 0);
  // Overwrites the text the item was made from: a set that kept the pointer instead of the bytes
  // would no longer find apple.
  text.assign("zzzzz");
  EXPECT_EQ(Probe(set, {Text("APPLE")}), 1);
}

TEST(InSets, RowItemsMatchOnlyWhenEveryCellMatches) {
  InListSet set;
  ASSERT_EQ(set.Start(3), 0);
  const std::vector<std::vector<ValueCell>> items = {
      {IntCell(1), IntCell(2)}, {IntCell(3), NullCell()}, {Text("a"), IntCell(5)}};
  for (const auto& item : items) ASSERT_EQ(set.Add(item.data(), 2), 0);
  struct Case {
    std::vector<ValueCell> probe;
    uint8_t answer;
  };
  const Case cases[] = {
      {{IntCell(1), IntCell(2)}, 1},
      {{IntCell(1), IntCell(3)}, 0},
      {{IntCell(2), IntCell(1)}, 0},
      {{IntCell(3), IntCell(9)}, 2},   // (3, NULL) might match
      {{IntCell(4), IntCell(9)}, 0},   // (3, NULL) differs in its 3
      {{NullCell(), IntCell(2)}, 2},
      {{NullCell(), IntCell(7)}, 2},   // against (3, NULL) nothing differs
      {{Text("A"), IntCell(5)}, 1},
  };
  // Each answer joins three row comparisons. For (NULL, 2), the items (1, 2) and (3, NULL) are
  // unknown and ("a", 5) is false by 2 against 5, so the answer is 2.
  for (const Case& c : cases) EXPECT_EQ(Probe(set, c.probe), c.answer);
  uint8_t answer = 0;
  const ValueCell one = IntCell(1);
  // Start was told no width, so it is the two-cell items already added that make a single cell an
  // error, for Find and Add alike.
  EXPECT_EQ(set.Find(&one, 1, answer), kFieldNumberError);
  EXPECT_EQ(set.Add(&one, 1), kFieldNumberError);
}

TEST(InSets, ProbesOfAnotherTypeClassCompareByValue) {
  InListSet numbers;
  ASSERT_EQ(numbers.Start(2), 0);
  for (const ValueCell& item : {IntCell(1), IntCell(2)}) ASSERT_EQ(numbers.Add(&item, 1), 0);
  EXPECT_EQ(Probe(numbers, {Text("2")}), 1);
  // "2.0" and 2 have different bytes, so this matches only if the text is compared as a number.
  EXPECT_EQ(Probe(numbers, {Text("2.0")}), 1);
  EXPECT_EQ(Probe(numbers, {Text("3")}), 0);
  InListSet texts;
  ASSERT_EQ(texts.Start(2), 0);
  for (const ValueCell& item : {Text("10"), Text("x")}) ASSERT_EQ(texts.Add(&item, 1), 0);
  EXPECT_EQ(Probe(texts, {IntCell(10)}), 1);
  EXPECT_EQ(Probe(texts, {DoubleCell(10.0, ValueType::Double)}), 1);
}

// The three-valued OR of = over the items: what IN means.
uint8_t OrOfEquals(const std::vector<std::vector<ValueCell>>& items, const std::vector<ValueCell>& probe) {
  uint8_t answer = 0;
  for (const auto& item : items) {
    const uint8_t equal =
        CompareRowTruth(20, probe.data(), item.data(), static_cast<uint8_t>(probe.size()), TextOrder::kCollation);
    // A match wins over an unknown met earlier: probe 2 against NULL, 3, 2 sets answer to 2, keeps
    // it past the 3 and returns 1 at the last item.
    if (equal == 1) return 1;
    if (equal != 0) answer = 2;
  }
  return answer;
}

TEST(InSets, AnswerIsTheThreeValuedOrOfEquals) {
  // The fixed seed repeats the same sequence, so a round and probe named in a failure can be run
  // again.
  std::mt19937 random(45);
  static const char* const kTexts[] = {"1", "2", "a", "B", "b", "2.5", "", "10"};
  auto value = [&]() -> ValueCell {
    // The small ranges make equal values across types frequent, such as INT 2, BIGINT 2, DOUBLE 2
    // and "2". Cases 4 and 5 both fall to the texts.
    switch (random() % 6) {
      case 0: return NullCell();
      case 1: return IntCell(static_cast<int32_t>(random() % 5));
      case 2: return BigintCell(static_cast<int64_t>(random() % 5));
      case 3: return DoubleCell(static_cast<double>(random() % 6) / 2, ValueType::Double);
      default: return Text(kTexts[random() % 8]);
    }
  };
  for (int round = 0; round < 400; ++round) {
    const uint8_t cells = 1 + random() % 2;
    // Zero items is a case too: no Add has then given the set a width, and Find must still answer
    // 0, even for a NULL probe.
    std::vector<std::vector<ValueCell>> items(random() % 12);
    InListSet set;
    ASSERT_EQ(set.Start(static_cast<uint32_t>(items.size())), 0);
    for (auto& item : items) {
      for (uint8_t c = 0; c < cells; ++c) item.push_back(value());
      ASSERT_EQ(set.Add(item.data(), cells), 0);
    }
    for (int p = 0; p < 20; ++p) {
      std::vector<ValueCell> probe;
      for (uint8_t c = 0; c < cells; ++c) probe.push_back(value());
      uint8_t answer = 0xEE;
      ASSERT_EQ(set.Find(probe.data(), cells, answer), 0);
      ASSERT_EQ(answer, OrOfEquals(items, probe)) << "round " << round << " probe " << p;
    }
  }
}

}  // namespace
}  // namespace trelun
