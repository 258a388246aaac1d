// The cached order prefixes must leave a sorted row set exactly as ordered
// as the row comparison alone: first columns mixing integers (neighbours
// and extremes), NULLs and doubles (which have no prefix; pages made while
// only they arrived get prefixes from their rows when they split), or
// texts of either collation among NULLs and integers; small pages
// from caller memory, a descending column reached through a column map,
// removals, and lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/rows/sort_row_set.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

constexpr size_t kWidth = 2;  // column 0: a tie-break INT; column 1: the mixed sort column

// Only doubles at first (sets then make pages without prefixes), later any.
void SetMixed(ValueCell& cell, bool doubles_only, std::mt19937_64& random) {
  const int64_t small = static_cast<int64_t>(random() % 64) - 32;
  switch (doubles_only ? 4 : random() % 6) {
    case 0: SetValueInt(cell, static_cast<int32_t>(small)); break;
    case 1: SetValueBigint(cell, small); break;
    case 2: SetValueBigint(cell, std::numeric_limits<int64_t>::min() + static_cast<int64_t>(random() % 3)); break;
    case 3: SetValueBigint(cell, static_cast<int64_t>(random() >> 1)); break;
    case 4: cell.SetDouble(static_cast<double>(small) + 0.5, ValueType::Double); break;
    default: SetValueNull(cell); break;
  }
}

std::vector<const ValueCell*> Walk(CSortRowSet& set) {
  std::vector<const ValueCell*> rows;
  EXPECT_EQ(set.StartWalk(), kOk);
  void* row = nullptr;
  void* keys = nullptr;
  while (set.NextRow(&row, &keys) == 0 && row != nullptr) rows.push_back(static_cast<const ValueCell*>(row));
  return rows;
}

void ExpectOrdered(const CSortRowSet& set, const std::vector<const ValueCell*>& walked) {
  const char* broken = nullptr;
  EXPECT_EQ(set.CheckInvariants(&broken), kOk) << broken;
  for (size_t i = 1; i < walked.size(); ++i) {
    ASSERT_LE(set.Compare(walked[i - 1], walked[i], false), 0) << i;
  }
}

// Texts that share or differ in their first 8 bytes, in case, in trailing
// spaces and NULs, and in characters other than ASCII, all of one
// collation; with NULLs and integers mixed in, which text keys do not serve.
// (Texts of a binary and another collation in one column have no order at
// all: "a" = "a " under the other, yet binary "a" < "a "; and "a" = "A" <
// binary "B" < "a".)
void SetText(ValueCell& cell, std::string& text, uint8_t collation, std::mt19937_64& random) {
  static const char* const kPieces[] = {"0", "_", " ", "\x01", "\xC3\xA9", "\xE4\xB8\xAD", "\xFF",
                                        "a", "A", "b", "B"};
  text = random() % 3 == 0 ? "_shared_" : "";
  for (size_t k = random() % 6; k > 0; --k) text += kPieces[random() % std::size(kPieces)];
  if (random() % 5 == 0) text.append(random() % 3, random() % 2 == 0 ? ' ' : '\0');
  switch (random() % 12) {
    case 0: SetValueNull(cell); break;
    case 1: SetValueBigint(cell, static_cast<int64_t>(random() % 5)); break;
    default: cell.SetStringRef(text.data(), static_cast<uint32_t>(text.size()), collation); break;
  }
}

// Rows of kWidth cells keep the order of the row comparison in sets of both
// an ordered and a unique mode, over small pages from caller memory in a
// pool that held other bytes before, when they are walked, looked up and
// partly removed.
void ExpectRowOrderKept(std::vector<ValueCell>& cells) {
  const size_t kRows = cells.size() / kWidth;
  const uint8_t order[] = {CSortRowSet::kDescending, CSortRowSet::kAscending};
  const uint8_t map[] = {1, 0};
  // Pool memory that held something before: a prefix array must never be
  // read where it was not written.
  CTrelunBufferPool pool;
  for (int i = 0; i < 40; ++i) std::memset(pool.Alloc(60000), 0xFF, 60000);
  pool.Reset();
  alignas(8) uint8_t first_page[512];
  for (SortInsertMode mode : {SortInsertMode::kOrdered, SortInsertMode::kUnique}) {
    CSortRowSet set;
    ASSERT_EQ(set.Init({.pool = &pool,
                        .first_page = first_page,
                        .page_size = sizeof first_page,
                        .key_columns = 2,
                        .order = order,
                        .column_map = map}),
              0);
    size_t added = 0;
    for (size_t i = 0; i < kRows; ++i) {
      bool found = false;
      SortEntry* entry = nullptr;
      ASSERT_EQ(set.Insert({&cells[i * kWidth], mode}, &found, &entry), 0);
      added += !found;
      if (mode == SortInsertMode::kUnique && found) {
        EXPECT_EQ(set.Compare(&cells[i * kWidth], entry->row, false), 0) << i;
      }
    }
    std::vector<const ValueCell*> walked = Walk(set);
    ASSERT_EQ(walked.size(), added);
    ExpectOrdered(set, walked);

    // Every held row is found by its key vector (cell i for sort column i),
    // and removing every other one keeps the rest ordered and findable.
    for (size_t i = 0; i < walked.size(); ++i) {
      const ValueCell key[] = {walked[i][1], walked[i][0]};
      bool found = false;
      SortEntry* entry = nullptr;
      ASSERT_EQ(set.Find(key, &found, &entry, nullptr), 0);
      ASSERT_TRUE(found) << i;
      if (mode != SortInsertMode::kUnique) continue;
      EXPECT_EQ(entry->row, walked[i]) << i;
      if (i % 2 == 0) {
        ASSERT_EQ(set.Remove(key), 0);
      }
    }
    if (mode == SortInsertMode::kUnique) {
      const std::vector<const ValueCell*> rest = Walk(set);
      ASSERT_EQ(rest.size(), walked.size() / 2);
      ExpectOrdered(set, rest);
      for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i], walked[2 * i + 1]) << i;
    }
  }
}

TEST(SortRowSetPrefixTest, MixedColumnsKeepTheOrderOfTheRowComparison) {
  constexpr size_t kRows = 6000;
  std::vector<ValueCell> cells(kRows * kWidth);
  std::mt19937_64 random(5);
  for (size_t i = 0; i < kRows; ++i) {
    SetValueInt(cells[i * kWidth], static_cast<int32_t>(random() % 4));
    SetMixed(cells[i * kWidth + 1], i < kRows / 8, random);
  }
  ExpectRowOrderKept(cells);
}

TEST(SortRowSetPrefixTest, TextColumnsKeepTheOrderOfTheRowComparison) {
  constexpr size_t kRows = 6000;
  for (uint8_t collation : {uint8_t{0}, kCollationBinary}) {
    std::vector<ValueCell> cells(kRows * kWidth);
    std::vector<std::string> texts(kRows);
    std::mt19937_64 random(9);
    for (size_t i = 0; i < kRows; ++i) {
      SetValueInt(cells[i * kWidth], static_cast<int32_t>(random() % 4));
      SetText(cells[i * kWidth + 1], texts[i], collation, random);
    }
    ExpectRowOrderKept(cells);
  }
}

}  // namespace
}  // namespace trelun
