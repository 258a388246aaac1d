// The hash index of intermediate results: numbering of distinct keys,
// growth, letter case, copied keys and payload cells.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/maps/hash_index.h"
#include "core/maps/map_results.h"
#include "core/tests/maps/key_cells.h"

namespace trelun {
namespace {

using testing::BigintCell;
using testing::CaseSensitivity;
using testing::DecimalCell;
using testing::DoubleCell;
using testing::IntCell;
using testing::TextCell;

// Gathers what one FindOrAdd call hands back: its result code and its three output arguments.
struct Found {
  int32_t code;
  int32_t number;
  int32_t found;
  ValueCell* payload;
};

Found FindOrAdd(CHashIndex& index, const ValueCell* key) {
  // The outputs start at values no successful call gives, so an output left unwritten fails the
  // comparisons with 0, 1 or an expected number.
  Found r{-1, -1, -1, nullptr};
  r.code = index.FindOrAdd(key, &r.number, &r.found, &r.payload);
  return r;
}

TEST(HashIndex, NumbersNewKeysInOrderAndFindsEqualKeysAcrossTypes) {
  CHashIndex index;
  ASSERT_EQ(index.Init(1, nullptr), map_result::kOk);
  const ValueCell five = IntCell(5);
  const ValueCell half = DecimalCell("1.5");
  const ValueCell text = TextCell("5");
  EXPECT_EQ(FindOrAdd(index, &five).number, 0);
  EXPECT_EQ(FindOrAdd(index, &half).number, 1);
  EXPECT_EQ(FindOrAdd(index, &text).number, 2) << "the text '5' is not the number 5";
  // Equal numbers are one key whatever their type or scale: a BIGINT 5, a DOUBLE 5.0 and a DECIMAL
  // 5.000 all return number 0, which the INT 5 was given, and add no entry.
  for (const ValueCell& same : {BigintCell(5), DoubleCell(5.0), DecimalCell("5.000")}) {
    const Found r = FindOrAdd(index, &same);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.number, 0);
  }
  const ValueCell half_double = DoubleCell(1.5);
  EXPECT_EQ(FindOrAdd(index, &half_double).number, 1);
  const ValueCell null = NullCell();
  // Unlike a comparison in SQL, where NULL equals nothing, the index treats two NULL keys as the
  // same key. The first one gets a number of its own and the second finds it.
  const Found first_null = FindOrAdd(index, &null);
  EXPECT_EQ(first_null.found, 0);
  EXPECT_EQ(FindOrAdd(index, &null).number, first_null.number) << "NULL groups with NULL";
  // The four entries are 5, 1.5, the text '5' and NULL; the lookups in between added none.
  EXPECT_EQ(index.Count(), 4u);
  EXPECT_TRUE(index.CheckInvariants());
}

TEST(HashIndex, GrowsBeforeTheSlotsFillAndKeepsEveryNumber) {
  CTrelunBufferPool pool;
  CHashIndex index;
  ASSERT_EQ(index.Init(1, &pool), map_result::kOk);
  EXPECT_EQ(index.BucketCount(), 256u);
  constexpr int32_t kKeys = 5000;
  for (int32_t i = 0; i < kKeys; ++i) {
    const ValueCell key = IntCell(i * 3);
    const Found r = FindOrAdd(index, &key);
    ASSERT_EQ(r.found, 0);
    ASSERT_EQ(r.number, i);
    // The size is checked after the insert, so key i = 255 still fits into 256 buckets and key i =
    // 256, the 257th, is the one that grows the table to 4096. Key i = 4096 likewise takes it to
    // 65536. Each step multiplies the size by 16.
    const uint32_t expected_buckets = i < 256 ? 256u : i < 4096 ? 4096u : 65536u;
    ASSERT_EQ(index.BucketCount(), expected_buckets) << i;
  }
  EXPECT_EQ(index.BucketCount(), 65536u);
  EXPECT_TRUE(index.CheckInvariants());
  for (int32_t i = 0; i < kKeys; ++i) {
    // Looking the INT keys up as BIGINT shows that the match across types still holds for entries
    // that were moved by two growths.
    const ValueCell key = BigintCell(i * 3);
    const Found r = FindOrAdd(index, &key);
    ASSERT_EQ(r.found, 1);
    ASSERT_EQ(r.number, i);
    // A key's number is also its index for EntryAt, so growth must leave both the numbers and the
    // order of the entries alone.
    ASSERT_EQ(index.EntryAt(static_cast<uint32_t>(i))->key[0].Int(), i * 3);
  }
  EXPECT_EQ(index.Count(), static_cast<uint32_t>(kKeys));
}

TEST(HashIndex, LetterCaseFollowsTheCaseSensitivityParameter) {
  for (int32_t sensitive : {0, 1}) {
    // The setting is made before the index is filled, as it decides whether the two spellings
    // become one entry or two.
    CaseSensitivity setting(sensitive);
    CHashIndex index;
    ASSERT_EQ(index.Init(2, nullptr), map_result::kOk);
    const ValueCell lower[] = {IntCell(1), TextCell("Straße abc")};
    const ValueCell upper[] = {IntCell(1), TextCell("Straße ABC")};
    static const char kPadded[] = "Straße abc\0\0";
    ValueCell trailing_nul[] = {BigintCell(1), TextCell(kPadded)};
    // The length now takes in the extra zero bytes and the closing NUL. The key must still match
    // the plain text, so trailing zero bytes do not count in the comparison.
    trailing_nul[1].length = sizeof kPadded;
    EXPECT_EQ(FindOrAdd(index, lower).number, 0);
    EXPECT_EQ(FindOrAdd(index, upper).found, sensitive ? 0 : 1);
    EXPECT_EQ(FindOrAdd(index, trailing_nul).number, 0);
    // With case ignored, ABC joins the entry of abc and only number 0 exists. With case respected
    // it becomes a second entry. The padded key adds none either way.
    EXPECT_EQ(index.Count(), sensitive ? 2u : 1u);
    EXPECT_TRUE(index.CheckInvariants());
  }
}

TEST(HashIndex, KeepsItsOwnCopyOfKeyTextsAndZeroedPayloads) {
  CHashIndex index;
  ASSERT_EQ(index.Init(2, nullptr), map_result::kOk);
  // The cell count is set before the first key goes in, so that the entry made for it already has
  // its three cells.
  index.SetPayloadCells(3);
  char row_text[16];
  std::strcpy(row_text, "first");
  ValueCell row[] = {TextCell(row_text), IntCell(1)};
  Found added = FindOrAdd(index, row);
  ASSERT_EQ(added.code, 0);
  ASSERT_NE(added.payload, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(added.payload[i].type, ValueType::None);
  // The payload pointer leads into the entry itself: what is written here is read back below
  // through a later lookup.
  added.payload[0] = IntCell(42);
  // The caller reuses its row buffer for the next row.
  std::strcpy(row_text, "other");
  // Six is the five letters of "other" and the closing NUL. The row's cell points at row_text, so
  // it now reads as a new key; had the index kept that pointer, its first entry would have changed
  // as well.
  row[0].length = 6;
  EXPECT_EQ(FindOrAdd(index, row).found, 0);
  const ValueCell again[] = {TextCell("first"), IntCell(1)};
  const Found found = FindOrAdd(index, again);
  EXPECT_EQ(found.found, 1);
  EXPECT_EQ(found.number, 0);
  // A found key returns the same payload address as when it was added, though another key came in
  // between, so a caller may go on filling the cells.
  EXPECT_EQ(found.payload, added.payload);
  EXPECT_EQ(found.payload[0].Int(), 42);
  EXPECT_STREQ(index.EntryAt(0)->key[0].Text(), "first");
  EXPECT_EQ(index.EntryAt(0)->key[0].owner, 0);
  EXPECT_TRUE(index.CheckInvariants());
}

TEST(HashIndex, ZeroColumnsMakeOneEntryAndBadCallsAreRefused) {
  CHashIndex index;
  int32_t number = 0;
  int32_t found = 0;
  ValueCell* payload = nullptr;
  const ValueCell key = IntCell(1);
  EXPECT_EQ(index.FindOrAdd(&key, &number, &found, &payload), map_result::kNotInitialised);
  EXPECT_EQ(index.Init(-1, nullptr), map_result::kBadArgument);
  ASSERT_EQ(index.Init(0, nullptr), map_result::kOk);
  // With no key columns there is nothing to read from the key, so a null key pointer is accepted.
  // The first call makes the single entry and every later key, such as &key below, finds it.
  EXPECT_EQ(FindOrAdd(index, nullptr).found, 0);
  EXPECT_EQ(FindOrAdd(index, &key).found, 1);
  EXPECT_EQ(index.Count(), 1u);
  EXPECT_TRUE(index.CheckInvariants());
  // The output pointers are required even though the entry exists and the key itself would be
  // accepted.
  EXPECT_EQ(index.FindOrAdd(&key, nullptr, &found, &payload), map_result::kNullArgument);
}

}  // namespace
}  // namespace trelun
