// The value-key hash map: growth, probing in the map's key types, and
// iteration over every entry.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/maps/hash_map.h"
#include "core/maps/map_results.h"
#include "core/tests/maps/key_cells.h"

namespace trelun {
namespace {

using testing::BigintCell;
using testing::CaseSensitivity;
using testing::DateCell;
using testing::DecimalCell;
using testing::DoubleCell;
using testing::IntCell;
using testing::TextCell;

// Makes distinct, non-null addresses 16 bytes apart. They serve as labels for the entries and are
// not dereferenced.
void* Row(uintptr_t i) { return reinterpret_cast<void*>(0x1000 + 16 * i); }

// The bucket is valid for the map's present size only. After an Insert that grows the table it has
// to be asked for again.
uint32_t BucketOf(const CHashMap& map, const ValueCell& key) {
  uint64_t hash = 0;
  return map.HashKey(&key, 1, &hash);
}

// Gives the full hash, which, unlike the bucket, two keys can be compared by without regard to the
// table's size.
uint64_t HashOf(const CHashMap& map, const ValueCell& key) {
  uint64_t hash = 0;
  map.HashKey(&key, 1, &hash);
  return hash;
}

// The rows of the entries of `key`'s bucket whose hash is the key's.
std::vector<void*> Probe(const CHashMap& map, const ValueCell& key) {
  // The probe is hashed by the map, so the map can fit it to the type of its stored keys. Only
  // hashes are compared here, not the keys themselves, as a bucket can hold entries of several
  // hashes.
  uint64_t hash = 0;
  const uint32_t b = map.HashKey(&key, 1, &hash);
  std::vector<void*> rows;
  for (const CHashMap::Entry* e = map.FirstInBucket(b); e != nullptr; e = e->next) {
    if (e->hash == hash) rows.push_back(e->value);
  }
  return rows;
}

TEST(ValueHashMap, GrowsByHeadsTakenWhenFullerThanItsBuckets) {
  CTrelunBufferPool pool;
  CHashMap map;
  ASSERT_EQ(map.Init(3, &pool), map_result::kOk);
  // Three asked for gives four buckets.
  EXPECT_EQ(map.BucketCount(), 4u);
  std::vector<uint32_t> counts;
  for (int32_t i = 0; i < 2000; ++i) {
    const ValueCell key = IntCell(i);
    // This must be read before the Insert, which puts an entry into the bucket and may change the
    // bucket count.
    const bool taken = map.FirstInBucket(BucketOf(map, key)) != nullptr;
    const uint32_t before = map.BucketCount();
    ASSERT_EQ(map.Insert(&key, 1, Row(static_cast<uintptr_t>(i))), map_result::kOk);
    // Growth needs both conditions: the new key's bucket already had a head, and the entries,
    // counting the new one, outnumber the buckets. A fifth entry in four buckets that lands in an
    // empty bucket therefore does not grow the table; the next one to meet a taken bucket does.
    const bool expected_growth = taken && map.Count() > before;
    ASSERT_EQ(map.BucketCount() != before, expected_growth) << "entry " << i;
    if (map.BucketCount() != before) counts.push_back(map.BucketCount());
  }
  // Every step multiplies by 16: 4, 64, 1024, 16384. The 2000 entries pass 1024 and stay far below
  // 16384.
  EXPECT_EQ(counts, (std::vector<uint32_t>{64, 1024, 16384}));
  EXPECT_EQ(map.Count(), 2000u);
  EXPECT_TRUE(map.CheckInvariants());
  for (int32_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(Probe(map, IntCell(i)), std::vector<void*>{Row(static_cast<uintptr_t>(i))}) << i;
  }
}

TEST(ValueHashMap, ProbesOfOtherTypesReachTheBucketOfTheEqualKey) {
  // Needed by the names map at the end of the test, where ALICE has to reach the entry stored as
  // Alice.
  CaseSensitivity insensitive(0);
  CTrelunBufferPool pool;

  CHashMap bigints;
  ASSERT_EQ(bigints.Init(100, &pool), map_result::kOk);
  const ValueCell seven = BigintCell(7);
  ASSERT_EQ(bigints.Insert(&seven, 1, Row(7)), map_result::kOk);
  // The stored key is a BIGINT, so a text probe is hashed by its numeric value: '7' and '7.0'
  // reach the same bucket as 7.
  for (const ValueCell& probe : {IntCell(7), DoubleCell(7.0), DecimalCell("7.00"), TextCell("7"), TextCell("7.0")}) {
    EXPECT_EQ(BucketOf(bigints, probe), BucketOf(bigints, seven));
    EXPECT_EQ(Probe(bigints, probe), std::vector<void*>{Row(7)});
  }
  EXPECT_TRUE(Probe(bigints, IntCell(8)).empty());

  CHashMap texts;
  ASSERT_EQ(texts.Init(100, &pool), map_result::kOk);
  const ValueCell text = TextCell("7");
  ASSERT_EQ(texts.Insert(&text, 1, Row(1)), map_result::kOk);
  // Here the stored key is a text, so the conversion goes the other way: the number 7 is turned
  // into '7' before hashing.
  EXPECT_EQ(HashOf(texts, IntCell(7)), HashOf(texts, text)) << "an INT probe is hashed as its text";
  EXPECT_EQ(Probe(texts, BigintCell(7)), std::vector<void*>{Row(1)});

  CHashMap decimals;
  ASSERT_EQ(decimals.Init(100, &pool), map_result::kOk);
  const ValueCell decimal = DecimalCell("7");
  ASSERT_EQ(decimals.Insert(&decimal, 1, Row(2)), map_result::kOk);
  EXPECT_EQ(Probe(decimals, IntCell(7)), std::vector<void*>{Row(2)});
  // The scale does not enter the hash, so '7.000' meets the decimal 7.
  EXPECT_EQ(Probe(decimals, TextCell("7.000")), std::vector<void*>{Row(2)});

  CHashMap dates;
  ASSERT_EQ(dates.Init(100, &pool), map_result::kOk);
  const ValueCell date = DateCell(2024, 2, 29);
  ASSERT_EQ(dates.Insert(&date, 1, Row(3)), map_result::kOk);
  // A text probe against date keys is read as a date before it is hashed.
  EXPECT_EQ(Probe(dates, TextCell("2024-02-29")), std::vector<void*>{Row(3)});

  CHashMap names;
  ASSERT_EQ(names.Init(100, &pool), map_result::kOk);
  const ValueCell name = TextCell("Alice");
  ASSERT_EQ(names.Insert(&name, 1, Row(4)), map_result::kOk);
  EXPECT_EQ(Probe(names, TextCell("ALICE")), std::vector<void*>{Row(4)});
}

TEST(ValueHashMap, NullKeysHashToZeroAndDuplicatesStaySeparate) {
  CHashMap map;
  ASSERT_EQ(map.Init(16, nullptr), map_result::kOk);
  const ValueCell key[] = {IntCell(1), NullCell()};
  uint64_t hash = 99;
  // One NULL part is enough to make the whole key's hash 0, although the first part is 1, and hash
  // 0 falls into bucket 0. The start value 99 shows that the hash is really written.
  EXPECT_EQ(map.HashKey(key, 2, &hash), 0u);
  EXPECT_EQ(hash, 0u);
  const ValueCell one = IntCell(1);
  ASSERT_EQ(map.Insert(&one, 1, Row(1)), map_result::kOk);
  // Insert does not look for an equal key, so both rows stay in the bucket as entries of their own
  // and a probe returns the two.
  ASSERT_EQ(map.Insert(&one, 1, Row(2)), map_result::kOk);
  EXPECT_EQ(Probe(map, one).size(), 2u);
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_EQ(map.Insert(&one, 1, nullptr), map_result::kNullArgument);
  EXPECT_EQ(map.Insert(&one, -1, Row(3)), map_result::kBadArgument);
  CHashMap uninitialised;
  EXPECT_EQ(uninitialised.Insert(&one, 1, Row(1)), map_result::kNotInitialised);
  // Without a table HashKey still answers, with bucket 0, so a probe before Init needs no check of
  // its own.
  EXPECT_EQ(BucketOf(uninitialised, one), 0u);
  EXPECT_TRUE(uninitialised.CheckInvariants());
}

TEST(ValueHashMap, WalksEveryEntryOnceInBucketOrder) {
  CHashMap map;
  ASSERT_EQ(map.Init(5, nullptr), map_result::kOk);
  constexpr int32_t kRows = 500;
  for (int32_t i = 0; i < kRows; ++i) {
    // Fifty keys with ten rows each give chains of equal keys, so the walk has to follow chains as
    // well as move from bucket to bucket.
    const ValueCell key = IntCell(i % 50);  // ten entries per key
    ASSERT_EQ(map.Insert(&key, 1, Row(static_cast<uintptr_t>(i))), map_result::kOk);
  }
  std::map<void*, int> visits;
  uint32_t position = 0;
  uint32_t last_position = 0;
  for (const CHashMap::Entry* e = map.GetFirst(&position); e != nullptr;) {
    // The position may stay the same within a chain but may not go back, which is what bucket
    // order means here.
    ASSERT_GE(position, last_position);
    last_position = position;
    void* value = nullptr;
    const CHashMap::Entry* next = nullptr;
    // GetNext returns the value of e, the current entry, together with the entry after it. The
    // last entry's value is thus still delivered by the call that sets next to null and ends the
    // loop.
    ASSERT_EQ(map.GetNext(&next, &position, &value, e), 1);
    ++visits[value];
    e = next;
  }
  // 500 distinct rows, each with one visit, rule out both skipped and repeated entries.
  ASSERT_EQ(visits.size(), static_cast<size_t>(kRows));
  for (const auto& [row, count] : visits) EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace trelun
