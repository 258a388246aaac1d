/*
 * Checks how an integer key is reduced to a bucket, then drives the chained maps built on integer
 * keys through insert, lookup, removal, clearing and growth. The keys are mostly chosen to share a
 * bucket, such as 1, 9 and 17 over 8 buckets, so that the chains and their freed nodes are put to
 * work. A map needs Init or Attach before it accepts an entry. CheckInvariants follows the changes
 * to confirm that the table is still sound, and some tests finish with DrainRetired, which must
 * run while the thread has no EpochGuard open.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/maps/arena_chain_map.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/locked_chain_map.h"
#include "core/maps/map_int.h"
#include "core/maps/map_long_long.h"
#include "core/maps/map_ptr.h"
#include "core/maps/map_results.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

// Turns a number into a pointer value that is stored and compared but not dereferenced. P(0) would
// be null, which the lookups return for a missing key, so the tests store values from 1 up.
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(HashKeyToBucket, FollowsTheRuleForEveryRange) {
  // The cases cover both signs, a filled high word and two table sizes. For 0x100000005 over 8 the
  // high word 1 is added to the low word 5, giving 6. Over 2^24 buckets the key 0x80000000 goes to
  // 0x80, where a plain remainder would give 0.
  struct Case {
    int64_t key;
    uint32_t n;
    uint32_t bucket;
  } cases[] = {
      {5, 8, 5},
      {-1, 8, 6},                            // (0x8FFFFFFF00000000 + 0xFFFFFFFF - 1) mod 8
      {-8, 8, 7},
      {0x100000005, 8, 6},                   // high word added
      {0x7000000000000003, 8, 3},            // bits 60-62 ignored
      {0x80000000, 8, 0},
      {0x80000000, 1u << 24, 0x80},          // unsigned key above 2^31, large table
      {0x7FFFFFFF, 1u << 24, 0x7FFFFFFF % (1u << 24)},
      {12345, 1u << 24, 12345},
      {-1, 1u << 24, static_cast<uint32_t>(0xFFFFFFFFu * 3u) % (1u << 24)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashKeyToBucket(c.key, c.n), c.bucket) << c.key << " over " << c.n;
  }
  // Signed keys widen with their sign, unsigned ones with zeros.
  EXPECT_EQ(HashKeyToBucket(int32_t{-1}, 8u), 6u);
  // The same 32 bits land in different buckets by type: as int32_t -1 the high word is filled with
  // ones and the bucket is 6, as uint32_t it is zero and the bucket is 7.
  EXPECT_EQ(HashKeyToBucket(uint32_t{0xFFFFFFFF}, 8u), 0xFFFFFFFFu % 8);
  for (uint32_t k : {0u, 1u, 999u, 0x7FFFFFFFu}) EXPECT_EQ(HashKeyToBucket(k, 1000u), k % 1000);
}

template <typename Map>
class LockedChainMapTest : public testing::Test {};
using LockedMaps = testing::Types<CMapSimple, CMapSimpleEx>;
// Every test of the suite runs once for each of the two maps. The keys used are small and
// positive, so they fit the key type of both.
TYPED_TEST_SUITE(LockedChainMapTest, LockedMaps);

TYPED_TEST(LockedChainMapTest, InitSizesAndStates) {
  TypeParam map;
  EXPECT_EQ(map.Insert(1, P(1)), map_result::kNotInitialised);
  EXPECT_EQ(map.Find(1), nullptr);
  // Sizes below 8 are raised to 8 and larger ones are taken as asked, without rounding: 9 stays 9.
  // Init may be repeated on an empty map and then makes the table anew.
  for (auto [asked, made] : {std::pair{0u, 8u}, {5u, 8u}, {8u, 8u}, {9u, 9u}}) {
    ASSERT_EQ(map.Init(asked), map_result::kOk);
    EXPECT_EQ(map.BucketCount(), made);
  }
  ASSERT_EQ(map.Insert(3, P(30)), map_result::kOk);
  EXPECT_TRUE(map.CheckInvariants());
  // RemoveAll gives up the table too, so the map is back in the state before Init: lookups find
  // nothing and inserts are refused.
  map.RemoveAll();
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_FALSE(map.IsReady());
  EXPECT_EQ(map.Find(3), nullptr);
  EXPECT_EQ(map.Insert(3, P(30)), map_result::kNotInitialised);
}

TYPED_TEST(LockedChainMapTest, InsertFindRemoveAndReuse) {
  TypeParam map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  EXPECT_EQ(map.Insert(1, P(10)), map_result::kOk);
  EXPECT_EQ(map.Insert(9, P(90)), map_result::kOk);   // same bucket as 1
  // A key already present gets the new value and the result kKeyPresent, which here is a report
  // and not a failure. Find(1) returns P(11) below and the count stays at 2.
  EXPECT_EQ(map.Insert(1, P(11)), map_result::kKeyPresent);
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_EQ(map.Find(1), P(11));
  EXPECT_EQ(map.Find(9), P(90));
  EXPECT_EQ(map.Find(17), nullptr);
  EXPECT_TRUE(map.CheckInvariants());

  const auto* first = map.GetFirst();  // bucket 1 head: key 9
  // Remove returns the value that was stored. A second call finds no such key and returns null.
  EXPECT_EQ(map.Remove(9), P(90));
  EXPECT_EQ(map.Remove(9), nullptr);
  EXPECT_EQ(map.Find(9), nullptr);
  EXPECT_EQ(map.Count(), 1u);
  // The removed node is reused by the next key of its bucket.
  EXPECT_EQ(map.Insert(17, P(170)), map_result::kOk);
  // The same node address comes back as the head, so key 17 took over the node that key 9 left,
  // and no new node was linked in front of it.
  EXPECT_EQ(map.GetFirst(), first);
  EXPECT_EQ(map.Find(17), P(170));
  EXPECT_TRUE(map.CheckInvariants());
}

TYPED_TEST(LockedChainMapTest, ClearKeepsTheTableAndIterationWalksBucketsInOrder) {
  TypeParam map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  // Over 8 buckets, 3 and 11 share bucket 3, while 1 and 6 each have a bucket of their own.
  for (int k : {3, 1, 11, 6}) ASSERT_EQ(map.Insert(k, P(k * 10)), map_result::kOk);
  // The node of key 6 stays in its chain for reuse, so the walk below has to pass over it.
  map.Remove(6);
  std::vector<uint64_t> keys;
  for (const auto* n = map.GetFirst(); n != nullptr;) {
    typename TypeParam::Node const* next;
    // The two maps have different key types, and the key in a node is atomic, so the type is taken
    // from what load() returns.
    decltype(n->key.load()) key;
    void* value;
    // GetNext reads the key and value of n and finds the next node in use, so n is handled before
    // the walk moves on.
    map.GetNext(n, &key, &value, &next);
    EXPECT_EQ(value, P(key * 10));
    keys.push_back(static_cast<uint64_t>(key));
    n = next;
  }
  EXPECT_EQ(keys, (std::vector<uint64_t>{1, 11, 3}));  // bucket 1 (newest first), bucket 3

  // Clear drops the entries but keeps the 8 buckets and the ready state, so Insert works again
  // without Init, unlike after RemoveAll.
  map.Clear();
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_TRUE(map.IsReady());
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.Find(1), nullptr);
  EXPECT_EQ(map.BucketCount(), 8u);
  EXPECT_EQ(map.Insert(1, P(1)), map_result::kOk);
  EXPECT_TRUE(map.CheckInvariants());
  DrainRetired();
}

// The fixed maps never grow: long chains stay in the table they were
// given, and every key is still found.
TEST(FixedMaps, KeepTheirBucketCountUnderLongChains) {
  // 300 keys over 8 buckets make about 37 entries per chain where the keys spread evenly.
  constexpr int kKeys = 300;
  CMapSimple simple;
  CMapSimpleEx wide;
  CMapInt counters;
  CMapLongLong longs;
  ASSERT_EQ(simple.Init(8), map_result::kOk);
  ASSERT_EQ(wide.Init(8), map_result::kOk);
  ASSERT_EQ(counters.Init(8), map_result::kOk);
  ASSERT_EQ(longs.Init(8), map_result::kOk);
  for (int k = 1; k <= kKeys; ++k) {
    ASSERT_EQ(simple.Insert(k, P(k)), map_result::kOk);
    // Shifted by 33, the keys have nothing in their low 32 bits. A map that cut them to 32 bits
    // would take all of them for key 0.
    ASSERT_EQ(wide.Insert(static_cast<uint64_t>(k) << 33, P(k)), map_result::kOk);
    ASSERT_EQ(counters.Insert(static_cast<uint32_t>(k), k), map_result::kOk);
    // Multiples of 8 all fall into bucket 0, so this map holds its 300 entries in a single chain.
    ASSERT_EQ(longs.Insert(static_cast<uint64_t>(k) * 8, P(k)), map_result::kOk);
  }
  EXPECT_EQ(simple.BucketCount(), 8u);
  EXPECT_EQ(wide.BucketCount(), 8u);
  EXPECT_EQ(counters.BucketCount(), 8u);
  EXPECT_EQ(longs.BucketCount(), 8);
  EXPECT_TRUE(simple.CheckInvariants());
  EXPECT_TRUE(wide.CheckInvariants());
  EXPECT_TRUE(counters.CheckInvariants());
  EXPECT_TRUE(longs.CheckInvariants());
  for (int k = 1; k <= kKeys; ++k) {
    int32_t v = 0;
    ASSERT_EQ(simple.Find(k), P(k)) << k;
    ASSERT_EQ(wide.Find(static_cast<uint64_t>(k) << 33), P(k)) << k;
    ASSERT_TRUE(counters.Find(static_cast<uint32_t>(k), &v)) << k;
    ASSERT_EQ(v, k);
    ASSERT_EQ(longs.Find(static_cast<uint64_t>(k) * 8), P(k)) << k;
  }
  DrainRetired();
}

TEST(CMapSimple, TheFreeMarkCannotBeStored) {
  CMapSimple map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  // -1 is the key that marks a removed node as free. Stored as a real key it would make a live
  // entry look free, so Insert refuses it. Its neighbour -2 is an ordinary key.
  EXPECT_EQ(map.Insert(-1, P(1)), map_result::kBadArgument);
  ASSERT_EQ(map.Insert(7, P(7)), map_result::kOk);
  map.Remove(7);
  EXPECT_EQ(map.Find(-1), nullptr);  // the freed node must not answer
  EXPECT_EQ(map.Insert(-2, P(2)), map_result::kOk);
  EXPECT_EQ(map.Find(-2), P(2));
  EXPECT_TRUE(map.CheckInvariants());
}

TEST(CMapLongLong, InsertFindAndWideKeys) {
  CMapLongLong map;
  EXPECT_EQ(map.Insert(1, P(1)), map_result::kNotInitialised);
  ASSERT_EQ(map.Init(3), map_result::kOk);
  EXPECT_EQ(map.BucketCount(), 8);
  // This key uses the top bit and both words. Adding 8 or 16 changes only the low word and keeps
  // the bucket over 8 buckets, so the keys must be told apart by a full comparison within one
  // chain.
  const uint64_t big = 0xFEDCBA9876543210ull;
  EXPECT_EQ(map.Insert(big, P(1)), map_result::kOk);
  EXPECT_EQ(map.Insert(big + 8, P(2)), map_result::kOk);
  EXPECT_EQ(map.Insert(big, P(3)), map_result::kKeyPresent);
  // Key 0 is refused here, as it is by CMapInt.
  EXPECT_EQ(map.Insert(0, P(4)), map_result::kBadArgument);
  EXPECT_EQ(map.Find(big), P(3));
  EXPECT_EQ(map.Find(big + 8), P(2));
  EXPECT_EQ(map.Find(big + 16), nullptr);
  EXPECT_TRUE(map.CheckInvariants());
}

TEST(CMapInt, ValuesCountersAndTheZeroKey) {
  CMapInt map;
  // Remove has three kinds of result: 0 when there is no table, -1 when the key is absent, and
  // otherwise the value that was stored.
  EXPECT_EQ(map.Remove(5), 0);  // no table
  ASSERT_EQ(map.Init(8), map_result::kOk);
  int32_t v = 0;
  EXPECT_EQ(map.Insert(0, 1), map_result::kBadArgument);
  EXPECT_FALSE(map.Find(0, &v));
  // 5, 13, 21 and later 29 and 37 all leave 5 when divided by 8, so the whole test works on one
  // bucket.
  EXPECT_EQ(map.Insert(5, 50), map_result::kOk);    // inline head
  EXPECT_EQ(map.Insert(13, 130), map_result::kOk);  // overflow node of bucket 5
  EXPECT_EQ(map.Insert(21, 210), map_result::kOk);
  EXPECT_EQ(map.Insert(5, 51), map_result::kKeyPresent);
  ASSERT_TRUE(map.Find(21, &v));
  EXPECT_EQ(v, 210);
  EXPECT_EQ(map.Remove(99), -1);
  // The inline head is emptied while its overflow nodes stay linked, so 13 and 21 must still be
  // found behind a free head.
  EXPECT_EQ(map.Remove(5), 51);
  EXPECT_FALSE(map.Find(5, &v));
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_TRUE(map.CheckInvariants());

  map.Increment(29);  // reuses the freed inline head
  // The first Increment of an absent key enters it with 1, so two calls give 2. For key 13, which
  // is present, one call takes 130 to 131.
  map.Increment(29);
  map.Increment(13);
  ASSERT_TRUE(map.Find(29, &v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(map.Find(13, &v));
  EXPECT_EQ(v, 131);
  EXPECT_EQ(map.Count(), 3u);
  // ClearValue sets the value to 0 but keeps the key, so Find still succeeds. That differs from
  // Remove.
  map.ClearValue(13);
  ASSERT_TRUE(map.Find(13, &v));
  EXPECT_EQ(v, 0);

  EXPECT_TRUE(map.CheckInvariants());
  // ResetAll empties the map and leaves the table in place: key 37 goes in afterwards without
  // another Init.
  map.ResetAll();
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.GetFirst(), nullptr);
  EXPECT_FALSE(map.Find(29, &v));
  EXPECT_EQ(map.Insert(37, 1), map_result::kOk);
  EXPECT_NE(map.GetFirst(), nullptr);
  EXPECT_TRUE(map.CheckInvariants());
}

TEST(CMapPtr, GrowsWhenAChainReachesFourAndKeepsEveryKey) {
  CMapPtr map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  // The four keys are multiples of 8 and share bucket 0. An Insert grows the table only if the
  // chain it meets already has four nodes.
  for (uint32_t k : {8u, 16u, 24u, 32u}) ASSERT_EQ(map.Insert(k, P(k)), map_result::kOk);
  EXPECT_EQ(map.BucketCount(), 8u);  // the fourth key met a chain of three
  map.Remove(16);                    // a removed node is dropped by the growth
  ASSERT_EQ(map.Insert(16, P(160)), map_result::kOk);  // reuses it instead
  EXPECT_EQ(map.BucketCount(), 8u);
  // Key 40 meets the four nodes of 8, 16, 24 and 32, so the table goes from 8 to 8 * 8 = 64
  // buckets. The spare count then reads 8, the size before the growth.
  ASSERT_EQ(map.Insert(40, P(40)), map_result::kOk);
  EXPECT_EQ(map.BucketCount(), 64u);
  EXPECT_EQ(map.SpareBucketCount(), 8u);
  EXPECT_EQ(map.GetState(), CMapPtr::kReady);
  for (uint32_t k : {8u, 24u, 32u, 40u}) EXPECT_EQ(map.Find(k), P(k));
  EXPECT_EQ(map.Find(16), P(160));
  EXPECT_EQ(map.Count(), 5u);
  EXPECT_TRUE(map.CheckInvariants());

  // Init on a map with a table keeps its entries.
  EXPECT_EQ(map.Init(8), map_result::kOk);
  // Init asked for 8 buckets, but on a map that has a table it returns kOk and changes nothing, so
  // it cannot be used to shrink or empty the map.
  EXPECT_EQ(map.BucketCount(), 64u);
  EXPECT_EQ(map.Find(40), P(40));
}

TEST(CMapPtr, GrowsThroughSeveralStepsAndClears) {
  CMapPtr map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  constexpr uint32_t kKeys = 20000;
  // Multiples of 8 collide in every table size up to the growth that
  // spreads them, so the map grows again and again.
  for (uint32_t i = 1; i <= kKeys; ++i) ASSERT_EQ(map.Insert(i * 8, P(i)), map_result::kOk);
  // Removes the keys with odd i, so that half of the nodes are free and lookups must tell them
  // from the live ones.
  for (uint32_t i = 1; i <= kKeys; i += 2) ASSERT_EQ(map.Remove(i * 8), P(i));
  // 8 * 8 * 8 * 8 = 4096 buckets means at least three growths from the starting 8.
  EXPECT_GE(map.BucketCount(), 8u * 8 * 8 * 8);
  for (uint32_t i = 1; i <= kKeys; ++i) EXPECT_EQ(map.Find(i * 8), i % 2 == 0 ? P(i) : nullptr) << i;
  EXPECT_EQ(map.Count(), kKeys / 2);
  EXPECT_TRUE(map.CheckInvariants());

  uint32_t buckets = map.BucketCount();
  map.Clear();
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_EQ(map.Count(), 0u);
  // Clear keeps the grown size, so filling the map again does not repeat the growths. RemoveAll
  // below drops the table and the ready state as well.
  EXPECT_EQ(map.BucketCount(), buckets);
  EXPECT_EQ(map.Find(16), nullptr);
  EXPECT_EQ(map.Insert(16, P(2)), map_result::kOk);
  EXPECT_EQ(map.Find(16), P(2));
  EXPECT_TRUE(map.CheckInvariants());
  map.RemoveAll();
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_EQ(map.GetState(), CMapPtr::kNotInitialised);
  EXPECT_EQ(map.Find(16), nullptr);
  DrainRetired();
}

TEST(CMapPtr, GrowthSteps) {
  struct Step {
    uint32_t from, to;
  } steps[] = {{8, 64},
               {0x3FFFFF, 0x3FFFFF * 8},
               {0x400000, 0x1000000},
               {0xFFFFFFF, 0x3FFFFFFC},
               {0x10000000, 0x20000000},
               {0x3FFFFFFF, 0x7FFFFFFE},
               {0x40000000, 0x7FFFFFFF},
               {0x7FFFFFFF, 0x7FFFFFFF}};
  // The factor falls as the table gets larger: 8 up to 0x3FFFFF, 4 from 0x400000 to 0xFFFFFFF,
  // then 2. From 0x40000000 doubling would give 0x80000000, so the result is held at 0x7FFFFFFF,
  // and a table of that size stays as it is.
  for (const Step& s : steps) EXPECT_EQ(CMapPtr::GrownBucketCount(s.from), s.to) << s.from;
}

TEST(CTrelunMap, GrowsOnlyWithMoreEntriesThanBuckets) {
  CTrelunBufferPool pool;
  CTrelunMap map;
  EXPECT_EQ(map.Insert(1, P(1)), map_result::kNotInitialised);
  ASSERT_EQ(map.Attach(&pool), map_result::kOk);
  EXPECT_EQ(map.BucketCount(), 64u);
  // 64 keys of one bucket: long chains, but no more entries than buckets.
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(map.Insert(i * 64, P(i + 1)), map_result::kOk);
  EXPECT_EQ(map.BucketCount(), 64u);
  ASSERT_EQ(map.Insert(64 * 64, P(65)), map_result::kOk);  // 64 entries before it
  EXPECT_EQ(map.BucketCount(), 64u);
  // The count is compared before the new entry is added. The insert above saw 64 entries in 64
  // buckets, which is not more, and this one sees 65, so the table grows fourfold to 256.
  ASSERT_EQ(map.Insert(65 * 64, P(66)), map_result::kOk);  // 65 entries: grows
  EXPECT_EQ(map.BucketCount(), 256u);
  // 256 pointers of 8 bytes take 2 KiB, so the array comes from the pool and the map does not own
  // it.
  EXPECT_FALSE(map.OwnsArray());
  for (int32_t i = 0; i <= 65; ++i) EXPECT_EQ(map.Lookup(i * 64), P(i + 1));
  EXPECT_EQ(map.Insert(0, P(9)), map_result::kKeyPresent);
  // The value returned is P(9), which the insert just before put in place of P(1).
  EXPECT_EQ(map.Remove(0), P(9));
  EXPECT_EQ(map.Lookup(0), nullptr);
  EXPECT_EQ(map.Remove(0), nullptr);
  EXPECT_EQ(map.Count(), 65u);
  EXPECT_EQ(map.Insert(-5, P(5)), map_result::kOk);
  EXPECT_EQ(map.Lookup(-5), P(5));
  EXPECT_TRUE(map.CheckInvariants());
}

TEST(CTrelunMapUINT, GrowsIntoAHeapArrayAndFindsEveryKey) {
  CTrelunBufferPool pool;
  CTrelunMapUINT map;
  ASSERT_EQ(map.Attach(&pool), map_result::kOk);
  constexpr uint32_t kKeys = 40000;
  for (uint32_t k = 1; k <= kKeys; ++k) ASSERT_EQ(map.Insert(k, static_cast<int32_t>(k)), map_result::kOk);
  // The 40000 keys outnumber the buckets, with about 2.4 entries to each, so lookups still have to
  // follow chains.
  EXPECT_EQ(map.BucketCount(), 16384u);  // 64 -> 256 -> 1024 -> 4096 -> 16384
  // 16384 pointers of 8 bytes are 128 KiB, while the 4096 of the step before took only 32 KiB. The
  // last growth is therefore the one that moves the array to the heap.
  EXPECT_TRUE(map.OwnsArray());          // beyond 64 KiB the array is the heap's
  EXPECT_TRUE(map.CheckInvariants());
  for (uint32_t k = 1; k <= kKeys; ++k) {
    int32_t v = 0;
    ASSERT_TRUE(map.Lookup(k, &v));
    ASSERT_EQ(v, static_cast<int32_t>(k));
  }
  int32_t v = 0;
  EXPECT_FALSE(map.Lookup(kKeys + 1, &v));
}

}  // namespace
}  // namespace trelun
