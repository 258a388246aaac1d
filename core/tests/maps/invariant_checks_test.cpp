// The maps' invariant checks themselves: the chain walk tells a circle from
// a long chain, and a check answers false for a table whose node sits in
// the wrong bucket or whose chain runs in a circle.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_long_long.h"
#include "core/maps/map_results.h"

namespace trelun {
namespace {

struct Link {
  int id;
  Link* next;
};

TEST(VisitChain, VisitsEveryNodeOnceAndTellsACircleFromALongChain) {
  struct Case {
    const char* name;
    int nodes;
    int last_links_to;  // -1: the chain ends
    bool sound;
  } cases[] = {
      {"empty", 0, -1, true},
      {"one node", 1, -1, true},
      {"long chain", 1000, -1, true},
      {"one node linked to itself", 1, 0, false},
      {"back to the head", 5, 0, false},
      {"back to the middle", 1000, 500, false},
      {"back to the last but one", 7, 5, false},
  };
  for (const Case& c : cases) {
    std::vector<Link> links(static_cast<size_t>(c.nodes));
    for (int i = 0; i < c.nodes; ++i) links[i] = Link{i, i + 1 < c.nodes ? &links[i + 1] : nullptr};
    if (c.last_links_to >= 0) links.back().next = &links[static_cast<size_t>(c.last_links_to)];
    int visits = 0;
    const bool sound = VisitChain(links.empty() ? nullptr : &links[0], PlainNext{}, [&](const Link& l) {
      EXPECT_LT(l.id, c.nodes);
      return ++visits <= 3 * c.nodes;
    });
    EXPECT_EQ(sound, c.sound) << c.name;
    if (c.sound) {
      EXPECT_EQ(visits, c.nodes) << c.name;
    }
  }
}

TEST(VisitChain, StopsWhereTheVisitSaysNo) {
  Link links[3] = {{0, &links[1]}, {1, &links[2]}, {2, nullptr}};
  int visits = 0;
  EXPECT_FALSE(VisitChain(&links[0], PlainNext{}, [&](const Link& l) {
    ++visits;
    return l.id != 1;
  }));
  EXPECT_EQ(visits, 2);
}

TEST(MapInvariants, ABrokenTableIsReported) {
  CMapLongLong map;
  ASSERT_EQ(map.Init(8), map_result::kOk);
  for (uint64_t k : {1u, 9u, 17u, 2u}) ASSERT_EQ(map.Insert(k, &map), map_result::kOk);
  ASSERT_TRUE(map.CheckInvariants());
  CMapLongLong::Node* head = map.Buckets()[HashKeyToBucket(uint64_t{1}, 8)];
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, nullptr);

  const uint64_t key = head->key;
  head->key = 2 + 8 * 1000;  // a key of bucket 2 in bucket 1
  EXPECT_FALSE(map.CheckInvariants());
  head->key = key;

  CMapLongLong::Node* second = head->next;
  CMapLongLong::Node* after = second->next;
  second->next = head;  // a circle
  EXPECT_FALSE(map.CheckInvariants());
  second->next = after;
  EXPECT_TRUE(map.CheckInvariants());
}

}  // namespace
}  // namespace trelun
