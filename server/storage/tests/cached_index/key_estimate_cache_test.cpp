// The estimate cache on its own: the stamp rules, the entry size and its
// bounds, which condition texts share an entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/key_estimate_cache.h"

namespace trelun {
namespace {

struct Descriptor {
  explicit Descriptor(int32_t key_columns) : index(NewIndexInfo()) {
    index->m_nKeyPartNum = static_cast<uint8_t>(key_columns + 1);
  }
  ~Descriptor() { DestroyIndexInfo(index); }
  IndexInfo* index;
};

KeyConditionList Equal(std::initializer_list<int32_t> values) {
  KeyConditionList list;
  for (int32_t v : values) {
    KeyCondition& c = list.items[list.count++];
    c.kind = kKindEqual;
    c.low = IntCell(v);
    c.high = c.low;
  }
  return list;
}

// `text` is a literal: the cell points into it.
ValueCell Text(const char* text) {
  return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text)));
}

KeyConditionList TextEqual(const char* text) {
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kKindEqual;
  list.items[0].low = Text(text);
  list.items[0].high = list.items[0].low;
  return list;
}

TEST(KeyEstimateCache, AnEntryIsTrustedFor3000sThenRestampedUpTo6000s) {
  const int64_t s = 5000;
  struct Case {
    const char* name;
    int64_t now;
    EstimateLookup lookup;
    int64_t stamp_after;  // the entry's stamp once the lookup is done
  } cases[] = {
      {"at the store", s, EstimateLookup::kHit, s + 1},
      {"at the fresh bound", s + 1 + kEstimateFreshStamps, EstimateLookup::kHit, s + 1},
      {"just past it: restamped", s + 2 + kEstimateFreshStamps, EstimateLookup::kMiss,
       s + 2 + kEstimateFreshStamps},
      {"past 6000 s: not restamped", s + 1 + kEstimateRefreshStamps, EstimateLookup::kMiss, s + 1},
  };
  for (const Case& c : cases) {
    Descriptor d(1);
    KeyConditionList list = Equal({7});
    ASSERT_EQ(StoreKeyEstimate(d.index, list, 0, s, 0, 64, 8), kOk);
    EstimateAnswer answer;
    EXPECT_EQ(LookupKeyEstimate(d.index, list, 0, c.now, &answer), c.lookup) << c.name;
    if (c.lookup == EstimateLookup::kHit) {
      EXPECT_EQ(answer.first, 64) << c.name;
      EXPECT_EQ(answer.second, 8) << c.name;
    }
    const uint8_t* entry = KeyEstimateEntry(d.index, KeyEstimateSlot(d.index, list, 0));
    KeyEstimateEntryHead head;
    std::memcpy(&head, entry, sizeof head);
    EXPECT_EQ(head.stamp, c.stamp_after) << c.name;
    // The miss's store, with the stamp its lookup gave, is kept.
    if (c.lookup == EstimateLookup::kMiss) {
      ASSERT_EQ(StoreKeyEstimate(d.index, list, 0, c.now, answer.stamp, 80, 10), kOk);
      EXPECT_EQ(LookupKeyEstimate(d.index, list, 0, c.now, &answer), EstimateLookup::kHit) << c.name;
      EXPECT_EQ(answer.second, 10) << c.name;
    }
  }
}

TEST(KeyEstimateCache, AStoreAfterAnotherCallersStoreIsDropped) {
  Descriptor d(1);
  KeyConditionList list = Equal({7});
  EstimateAnswer answer;
  ASSERT_EQ(LookupKeyEstimate(d.index, list, 0, 100, &answer), EstimateLookup::kMiss);
  ASSERT_EQ(StoreKeyEstimate(d.index, list, 0, 100, 0, 64, 8), kOk);
  // A store whose lookup saw an entry stamp that has changed since.
  ASSERT_EQ(StoreKeyEstimate(d.index, list, 0, 200, 55, 640, 80), kOk);
  ASSERT_EQ(LookupKeyEstimate(d.index, list, 0, 200, &answer), EstimateLookup::kHit);
  EXPECT_EQ(answer.second, 8);
}

TEST(KeyEstimateCache, EightKeyColumnsStayInsideTheirEntry) {
  Descriptor d(8);
  KeyConditionList list = Equal({1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(StoreKeyEstimate(d.index, list, 0, 100, 0, 0x1'0000'0000LL, 3), kOk);
  EXPECT_EQ(d.index->m_nKeyEstimateSize, 304);
  const int32_t slot = KeyEstimateSlot(d.index, list, 0);
  const uint8_t* entry = KeyEstimateEntry(d.index, slot);
  // The eighth record is the last 36 bytes of the entry; the neighbours
  // stay zero.
  KeyEstimateRecord last;
  std::memcpy(&last, entry + 16 + 7 * 36, sizeof last);
  EXPECT_EQ(last.kind, kKindEqual);
  int32_t eight = 0;
  std::memcpy(&eight, last.value1, 4);
  EXPECT_EQ(eight, 8);
  const uint8_t* next = KeyEstimateEntry(d.index, (slot + 1) % kKeyEstimateEntries);
  const uint8_t* before = KeyEstimateEntry(d.index, (slot + kKeyEstimateEntries - 1) % kKeyEstimateEntries);
  for (int32_t i = 0; i < 304; ++i) {
    if (slot + 1 < kKeyEstimateEntries) {
      ASSERT_EQ(next[i], 0) << i;
    }
    if (slot > 0) {
      ASSERT_EQ(before[i], 0) << i;
    }
  }
  // The first estimate is clamped.
  KeyEstimateEntryHead head;
  std::memcpy(&head, entry, sizeof head);
  EXPECT_EQ(head.first_estimate, 0x7FFFFFFFu);
  EstimateAnswer answer;
  EXPECT_EQ(LookupKeyEstimate(d.index, list, 0, 100, &answer), EstimateLookup::kHit);
  EXPECT_EQ(answer.second, 3);
}

TEST(KeyEstimateCache, TextsDifferingInAsciiCaseOrAfter16BytesShareAnEntry) {
  Descriptor d(1);
  KeyConditionList stored = TextEqual("Stockholm-Arlanda-Terminal-5");
  ASSERT_EQ(StoreKeyEstimate(d.index, stored, 0, 100, 0, 40, 5), kOk);
  struct Case {
    const char* text;
    bool shares;
  } cases[] = {
      {"stockholm-arlanda-terminal-5", true},
      {"STOCKHOLM-ARLANDA-x", true},
      {"Stockholm-Arland", true},
      {"Stockholm-Arlan", false},
      {"Stockholm-Bromma", false},
  };
  for (const Case& c : cases) {
    EstimateAnswer answer;
    EstimateLookup lookup = LookupKeyEstimate(d.index, TextEqual(c.text), 0, 100, &answer);
    EXPECT_EQ(lookup == EstimateLookup::kHit, c.shares) << c.text;
    if (c.shares) {
      EXPECT_EQ(answer.second, 5) << c.text;
    }
  }
}

TEST(KeyEstimateCache, UnusableAndUncachableConditions) {
  Descriptor d(2);
  KeyConditionList list = Equal({1, 2});
  EstimateAnswer answer;
  answer.first = answer.second = 9;
  EXPECT_EQ(LookupKeyEstimate(d.index, list, 2u, 100, &answer), EstimateLookup::kNotUsable);
  EXPECT_EQ(answer.first, 0);
  EXPECT_EQ(answer.second, 0);
  list.items[0].kind = kKindIsNull;
  EXPECT_EQ(LookupKeyEstimate(d.index, list, 0, 100, &answer), EstimateLookup::kNotCachable);
  EXPECT_EQ(StoreKeyEstimate(d.index, list, 0, 100, 0, 8, 1), kBadArgument);
  EXPECT_EQ(KeyEstimateEntry(d.index, 0), nullptr);
}

}  // namespace
}  // namespace trelun
