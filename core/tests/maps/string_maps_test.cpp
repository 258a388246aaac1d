/*
 * Checks four maps keyed by names through inserts, lookups, removals and emptying, with
 * CheckInvariants asked after steps such as growth and clearing. CMapString and CMapFieldName
 * ignore letter case, apart from CMapString entries stored to keep it, and need an Init call or a
 * deferred one before the first insert. CTrelunMapString tells upper from lower case and takes
 * names at once, as does CTrelunMapCache, which also frees the records it holds. Replacing a value
 * is reported as kKeyPresent by the first three and as kOk by the cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/maps/map_field_name.h"
#include "core/maps/map_results.h"
#include "core/maps/map_string.h"
#include "core/maps/trelun_map_cache.h"
#include "core/maps/trelun_map_string.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

// Turns a number into a pointer that serves only as a value to compare and is not dereferenced
// here. Numbers start at 1, because a null result from Find means that the name is absent.
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(CMapString, CaseFoldedAndKeepCaseNames) {
  CMapString map;
  EXPECT_EQ(map.Insert("abc", P(1), 0), map_result::kNotInitialised);
  ASSERT_EQ(map.Init(16), map_result::kOk);
  ASSERT_EQ(map.Insert("abc", P(1), 0), map_result::kOk);
  // A last argument of 1 stores the name with its case kept, so only the exact spelling finds it;
  // with 0 any spelling does.
  ASSERT_EQ(map.Insert("Xyz", P(2), 1), map_result::kOk);
  for (const char* name : {"abc", "ABC", "Abc"}) EXPECT_EQ(map.Find(name), P(1)) << name;
  EXPECT_EQ(map.Find("Xyz"), P(2));
  EXPECT_EQ(map.Find("XYZ"), nullptr);
  EXPECT_EQ(map.Find("xyz"), nullptr);
  // kKeyPresent is not a refusal here: the value of the held name has been replaced, as the next
  // lookup shows.
  EXPECT_EQ(map.Insert("ABC", P(3), 0), map_result::kKeyPresent);
  EXPECT_EQ(map.Find("abc"), P(3));
  // Bytes from 0x80 up are kept as they are.
  ASSERT_EQ(map.Insert("表a", P(4), 0), map_result::kOk);
  EXPECT_EQ(map.Find("表A"), P(4));
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_TRUE(map.CheckInvariants());
  // Clear drops the entries but keeps the 16 buckets and the initialised state, so names can go in
  // again without Init.
  map.Clear();
  EXPECT_TRUE(map.CheckInvariants());
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.BucketCount(), 16u);
  EXPECT_EQ(map.Find("abc"), nullptr);
  EXPECT_EQ(map.Insert("abc", P(5), 0), map_result::kOk);
  EXPECT_EQ(map.Find("ABC"), P(5));
  DrainRetired();
}

TEST(CMapString, OnlyTheFirst64CharactersCount) {
  CMapString map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  std::string base(64, 'n');
  // Cut to 64 characters, both names are the same run of n, so the second insert meets the first;
  // 63 characters make a different key.
  ASSERT_EQ(map.Insert((base + "first").c_str(), P(1), 0), map_result::kOk);
  EXPECT_EQ(map.Insert((base + "second").c_str(), P(2), 0), map_result::kKeyPresent);
  EXPECT_EQ(map.Find(base.c_str()), P(2));
  EXPECT_EQ(map.Find(std::string(63, 'n').c_str()), nullptr);
}

TEST(CMapString, RemoveInAnyCaseAndReuseTheNode) {
  CMapString map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  ASSERT_EQ(map.Insert("orders", P(1), 0), map_result::kOk);
  // The address is kept to recognise the node later: a removed node stays with its bucket for
  // reuse, although GetFirst and GetCount pass over it.
  const CMapString::Node* node = map.GetFirst();
  EXPECT_EQ(map.Remove("Orders"), P(1));
  EXPECT_EQ(map.Remove("orders"), nullptr);
  EXPECT_EQ(map.Find("orders"), nullptr);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetFirst(), nullptr);
  EXPECT_TRUE(map.CheckInvariants());
  // Another name of the same bucket takes the freed node.
  MapStringKey key{};
  // This key is built by hand, so it is spelled in upper case, the folded form, to find the bucket
  // the removed name was in.
  std::strcpy(key.text, "ORDERS");
  uint32_t bucket = CMapString::HashKey(key, 8);
  std::string other;
  // Candidates such as A0, B1 and C2 are already upper case, so folding leaves them alone and the
  // bucket computed here is the one Insert will use.
  for (int i = 0; other.empty() && i < 100000; ++i) {
    MapStringKey k{};
    std::string candidate = static_cast<char>('A' + i % 26) + std::to_string(i);
    std::strcpy(k.text, candidate.c_str());
    if (CMapString::HashKey(k, 8) == bucket) other = candidate;
  }
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(map.Insert(other.c_str(), P(2), 0), map_result::kOk);
  EXPECT_EQ(map.GetFirst(), node);
  EXPECT_TRUE(map.CheckInvariants());

  MapStringKey got{};
  void* value = nullptr;
  const CMapString::Node* next = nullptr;
  // GetNext reads the node it is given and also reports the one after it, null here because the
  // map holds a single entry.
  map.GetNext(node, &got, &value, &next);
  EXPECT_STREQ(got.text, other.c_str());
  EXPECT_EQ(value, P(2));
  EXPECT_EQ(next, nullptr);
}

// Names that differ only in a numeric suffix must spread over the table:
// the catalogue keeps t1..tN style names by the hundred thousand.
TEST(CMapString, NumberedNamesSpreadOverTheBuckets) {
  // As many names as buckets give an average load of 1; the bound of 12 leaves room for chance but
  // fails a hash that bunches the suffixes.
  constexpr uint32_t kNames = 65536;
  std::vector<uint32_t> load(kNames, 0);
  uint32_t longest = 0;
  for (uint32_t i = 1; i <= kNames; ++i) {
    MapStringKey key{};
    std::snprintf(key.text, sizeof key.text, "T%u", i);
    longest = std::max(longest, ++load[CMapString::HashKey(key, kNames)]);
  }
  EXPECT_LE(longest, 12u);
  // Any bucket count serves, and a key always lands below it.
  MapStringKey key{};
  std::memset(key.text, 'Q', kMapStringKeyChars);
  for (uint32_t n : {1u, 7u, 1000u, 0xFFFFFFFFu}) EXPECT_LT(CMapString::HashKey(key, n), n);
}

TEST(CMapString, GrowsFromItsStartingSizeAndKeepsEveryName) {
  CMapString map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  for (int i = 1; i <= 20000; ++i) {
    // Every third name keeps its case, so t3 is not found as T3, while t1 and t2 are found in both
    // spellings. Growth has to carry that mark along with the name.
    ASSERT_EQ(map.Insert(("t" + std::to_string(i)).c_str(), P(i), i % 3 == 0 ? 1 : 0), map_result::kOk);
  }
  EXPECT_GT(map.BucketCount(), 8u * 8 * 8);
  EXPECT_TRUE(map.CheckInvariants());
  for (int i = 1; i <= 20000; ++i) {
    const std::string name = "t" + std::to_string(i);
    ASSERT_EQ(map.Find(name.c_str()), P(i)) << name;
    std::string upper = "T" + std::to_string(i);
    EXPECT_EQ(map.Find(upper.c_str()), i % 3 == 0 ? nullptr : P(i)) << upper;
  }
  EXPECT_EQ(map.GetCount(), 20000);
  // Removed entries' nodes are dropped by the next growth, not carried on.
  for (int i = 1; i <= 20000; i += 2) ASSERT_EQ(map.Remove(("t" + std::to_string(i)).c_str()), P(i));
  for (int i = 20001; i <= 200000; ++i) ASSERT_EQ(map.Insert(("t" + std::to_string(i)).c_str(), P(i), 0), 0);
  EXPECT_TRUE(map.CheckInvariants());
  // Half of the first 20000 names are left and 180000 were added: 10000 + 180000.
  EXPECT_EQ(map.Count(), 190000);
  EXPECT_EQ(map.Find("t1"), nullptr);
  EXPECT_EQ(map.Find("T200000"), P(200000));
  DrainRetired();
}

TEST(CMapFieldName, CaseInsensitiveWholeColumnNames) {
  CMapFieldName map;
  EXPECT_EQ(map.Insert("id", 1), map_result::kNotInitialised);
  ASSERT_EQ(map.Init(16), map_result::kOk);
  ASSERT_EQ(map.Insert("id", 1), map_result::kOk);
  ASSERT_EQ(map.Insert("Name", 2), map_result::kOk);
  EXPECT_EQ(map.Find("ID"), 1);
  EXPECT_EQ(map.Find("nAmE"), 2);
  // Find answers 0 for a missing column, so the stored numbers start at 1.
  EXPECT_EQ(map.Find("missing"), 0);
  // Alike in their first 32 bytes: one bucket, two columns.
  std::string base(32, 'c');
  ASSERT_EQ(map.Insert((base + "x").c_str(), 3), map_result::kOk);
  ASSERT_EQ(map.Insert((base + "y").c_str(), 4), map_result::kOk);
  EXPECT_EQ(map.Find((base + "X").c_str()), 3);
  EXPECT_EQ(map.Find((base + "Y").c_str()), 4);
  EXPECT_EQ(map.Find(base.c_str()), 0);
  // Only the first 64 bytes are a column entry's name.
  std::string full(64, 'f');
  ASSERT_EQ(map.Insert((full + "1").c_str(), 5), map_result::kOk);
  EXPECT_EQ(map.Find((full + "2").c_str()), 5);

  // InsertNew and Insert answer a held name with the same code but differ in effect: the first
  // leaves the 2 alone, the second writes 6.
  EXPECT_EQ(map.InsertNew("NAME", 9), map_result::kKeyPresent);
  EXPECT_EQ(map.Find("name"), 2);
  EXPECT_EQ(map.Insert("NAME", 6), map_result::kKeyPresent);
  EXPECT_EQ(map.Find("name"), 6);
  map.Remove("Name");
  EXPECT_EQ(map.Find("name"), 0);
  EXPECT_TRUE(map.CheckInvariants());
}

// A map whose table waits for its first name: empty and tableless until
// then, a map like any other after, and again without a table once emptied
// (the next name makes it again); Init still makes the table at once.
TEST(CMapFieldName, ATableMadeAtTheFirstInsertHoldsWhatAnInitialisedOneHolds) {
  CMapFieldName map;
  map.InitAtFirstInsert(16);
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(map.Find("id"), 0);
  map.Remove("id");
  EXPECT_EQ(map.Insert("", 1), map_result::kBadArgument);
  EXPECT_EQ(map.BucketCount(), 0);
  ASSERT_EQ(map.Insert("id", 1), map_result::kOk);
  EXPECT_EQ(map.BucketCount(), 16);
  ASSERT_EQ(map.InsertNew("Name", 2), map_result::kOk);
  EXPECT_EQ(map.Insert("ID", 7), map_result::kKeyPresent);
  EXPECT_EQ(map.Find("iD"), 7);
  EXPECT_EQ(map.Find("NAME"), 2);
  EXPECT_TRUE(map.CheckInvariants());
  // RemoveAll lets the table go but not the deferral, so the next insert makes a table by itself.
  map.RemoveAll();
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(map.Find("id"), 0);
  ASSERT_EQ(map.Insert("other", 3), map_result::kOk);
  EXPECT_EQ(map.Find("OTHER"), 3);
  EXPECT_EQ(map.Find("id"), 0);
  // Init after a deferral makes the table now and forgets the deferral.
  ASSERT_EQ(map.Init(8), map_result::kOk);
  EXPECT_EQ(map.Find("other"), 0);
  map.RemoveAll();
  // Init ended the deferral, so after RemoveAll nothing makes a table on demand and the insert is
  // turned away.
  EXPECT_EQ(map.Insert("id", 1), map_result::kNotInitialised);
}

TEST(CMapFieldName, HashNameSumsTheFirst32SignedBytes) {
  CMapFieldName map;
  // The sums expected below are 90 at most, under the 1000 buckets, so a reduction to a bucket
  // number could not change them.
  ASSERT_EQ(map.Init(1000), map_result::kOk);
  CMapFieldName::Key key;
  CMapFieldName::Key other;
  // Terms: 'I' (73) -> 8, 'D' (68) -> 3, '_' (95) -> 30, '1' -> 49.
  EXPECT_EQ(map.HashName("id_1", &key), 8u + 3 + 30 + 49);
  EXPECT_STREQ(key.text, "ID_1");
  EXPECT_EQ(map.HashName("Id_1", &other), 90u);
  // The comparison covers the whole text array, past the terminator, so HashName has to leave the
  // same bytes there for both spellings.
  EXPECT_EQ(std::memcmp(key.text, other.text, sizeof key.text), 0);
  // A byte above 127 is negative: 0xE8 is -24.
  EXPECT_EQ(map.HashName("zz", &key), 50u);
  // Each Z (90) gives 25, and the last byte takes 24 off: 50 - 24 = 26.
  EXPECT_EQ(map.HashName("zz\xE8", &key), 26u);
  // '{' (123) counts from 'P'.
  EXPECT_EQ(map.HashName("{", &key), 43u);
  std::string head(32, 'b');
  // The letters past byte 32 add nothing to the hash but belong to the key text, so names with
  // equal hashes still have to be compared in full.
  EXPECT_EQ(map.HashName((head + "zzz").c_str(), &key), map.HashName(head.c_str(), &other));
  EXPECT_NE(std::memcmp(key.text, other.text, sizeof key.text), 0);
}

TEST(CTrelunMapString, InlineEntriesFirstThenHeapAndReset) {
  CTrelunMapString map;
  // k0 to k63 fill the 64 inline entries and k64 is the first to come from the heap; Lookup has to
  // find both kinds.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(map.SetAt(("k" + std::to_string(i)).c_str(), i), map_result::kOk);
  EXPECT_TRUE(map.IsInlineEntry(map.EntryOf("k63")));
  ASSERT_EQ(map.SetAt("k64", 64), map_result::kOk);
  EXPECT_FALSE(map.IsInlineEntry(map.EntryOf("k64")));
  uint32_t v = 0;
  for (int i = 0; i <= 64; ++i) {
    ASSERT_TRUE(map.Lookup(("k" + std::to_string(i)).c_str(), &v));
    EXPECT_EQ(v, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(map.SetAt("k1", 100), map_result::kKeyPresent);
  // RemoveKey returns the value it took out, and 0 for an absent key. A stored 0, as under k0,
  // would read the same, so only Lookup tells the two apart.
  EXPECT_EQ(map.RemoveKey("k1"), 100u);
  EXPECT_EQ(map.RemoveKey("k1"), 0u);
  EXPECT_FALSE(map.Lookup("k1", &v));
  EXPECT_EQ(map.Count(), 64u);
  EXPECT_TRUE(map.CheckInvariants());

  // Reset also starts the inline entries over: the next key gets an inline one although all 64 had
  // been used, and the used count is 1 again.
  map.Reset();
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_FALSE(map.Lookup("k2", &v));
  ASSERT_EQ(map.SetAt("fresh", 1), map_result::kOk);
  EXPECT_EQ(map.EntryOf("fresh"), map.EntryOf("fresh"));
  EXPECT_TRUE(map.IsInlineEntry(map.EntryOf("fresh")));
  EXPECT_EQ(map.InlineEntriesUsed(), 1u);
  EXPECT_TRUE(map.CheckInvariants());
}

TEST(CTrelunMapString, CaseMattersAndLongKeysAreRefused) {
  CTrelunMapString map;
  ASSERT_EQ(map.SetAt("a", 1), map_result::kOk);
  ASSERT_EQ(map.SetAt("A", 2), map_result::kOk);
  EXPECT_EQ(map.Count(), 2u);
  std::string longest(64, 'x');
  EXPECT_EQ(map.SetAt(longest.c_str(), 3), map_result::kOk);
  uint32_t v = 0;
  EXPECT_TRUE(map.Lookup(longest.c_str(), &v));
  // One character too many is refused, not cut off as in CMapString, so two long keys cannot merge
  // into one entry.
  EXPECT_EQ(map.SetAt((longest + "y").c_str(), 4), map_result::kBadArgument);
  EXPECT_EQ(map.SetAt("", 4), map_result::kBadArgument);
  EXPECT_FALSE(map.Lookup(longest.substr(0, 63).c_str(), &v));
}

// A plain function carries no state, so the count lives outside it and each test that uses it has
// to set it to 0 first.
int freed_records = 0;
void CountingFree(void* p) {
  ++freed_records;
  std::free(p);
}

TEST(CTrelunMapCache, OwnsItsRecords) {
  freed_records = 0;
  {
    // The cache lives in a block of its own so that its destructor has run before the last count
    // is checked.
    CTrelunMapCache cache(&CountingFree);
    void* first = std::malloc(8);
    void* second = std::malloc(8);
    ASSERT_EQ(cache.SetAt("stmt", first), map_result::kOk);
    EXPECT_NE(cache.StampOf("stmt"), 0u);
    ASSERT_EQ(cache.SetAt("stmt", second), map_result::kOk);  // frees the first
    EXPECT_EQ(freed_records, 1);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.Lookup("stmt"), second);

    // RemoveKey hands the record over without freeing it: the count stays 1, and the caller has to
    // free it.
    void* handed = cache.RemoveKey("stmt");
    EXPECT_EQ(handed, second);
    EXPECT_EQ(cache.Lookup("stmt"), nullptr);
    EXPECT_EQ(freed_records, 1);
    std::free(handed);

    // Names of one bucket chain behind the head; the destructor frees all.
    for (int i = 0; i < 600; ++i) {
      // Only the first insert of each name adds a record; the other 598 replace one and free it,
      // which takes the count from 1 to 599.
      ASSERT_EQ(cache.SetAt(i % 2 ? "odd" : "even", std::malloc(4)), map_result::kOk);
    }
    std::string names[300];
    for (int i = 0; i < 300; ++i) {
      names[i] = "s" + std::to_string(i);
      ASSERT_EQ(cache.SetAt(names[i].c_str(), std::malloc(4)), map_result::kOk);
    }
    // The names are even, odd and s0 to s299.
    EXPECT_EQ(cache.Count(), 302);
    EXPECT_TRUE(cache.CheckInvariants());
    for (int i = 0; i < 300; ++i) EXPECT_NE(cache.Lookup(names[i].c_str()), nullptr);
    EXPECT_EQ(freed_records, 599);
    // Frees the 302 held records, 599 + 302 = 901. The cache still takes names afterwards; the
    // record of the last one is the 902nd, freed by the destructor.
    cache.RemoveAll();
    EXPECT_EQ(freed_records, 901);
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_TRUE(cache.CheckInvariants());
    ASSERT_EQ(cache.SetAt("last", std::malloc(4)), map_result::kOk);
  }
  EXPECT_EQ(freed_records, 902);
}

}  // namespace
}  // namespace trelun
