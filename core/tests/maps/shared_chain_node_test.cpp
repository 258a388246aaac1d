// The version protocol that keeps a lock-free find from taking one key's
// value for another's when a removed node is reused in place.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/maps/shared_chain_node.h"
#include "core/sync/seq_version.h"

namespace trelun {
namespace {

TEST(SeqVersion, AReadingIsValidOnlyWithNoWriteAroundIt) {
  struct Case {
    const char* name;
    int begins_before;  // write steps between ReadBegin and ReadValid
    int steps_after;
    bool valid;
  };
  // A reading that started inside a write is invalid even when nothing
  // moves after it; a full write (or two, back to the same fields) in the
  // middle of a reading makes it invalid too.
  const Case cases[] = {
      {"no write", 0, 0, true},
      {"started inside a write", 1, 0, false},
      {"one write in the middle", 0, 2, false},
      {"two writes in the middle", 0, 4, false},
  };
  for (const Case& c : cases) {
    SeqVersion version;
    for (int i = 0; i < c.begins_before; ++i) version.WriteBegin();
    uint32_t start = version.ReadBegin();
    for (int i = 0; i < c.steps_after; ++i) (i % 2 == 0) ? version.WriteBegin() : version.WriteEnd();
    EXPECT_EQ(version.ReadValid(start), c.valid) << c.name;
  }
}

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

// The writer side as the maps do it: removal marks the node free, an insert
// into its bucket reuses it.
template <typename Node, typename Key>
void RemoveAndReuse(Node& node, Key free_mark, Key key, void* value) {
  node.key.store(free_mark, std::memory_order_release);
  node.Reuse(key, value);
}

TEST(SharedChainNode, AReaderPausedAcrossTwoReusesNeverTakesTheOtherKeysValue) {
  // The reader loads the key 3, then the node goes to key 11 with its value,
  // the reader loads that value, and the node comes back to key 3 with a new
  // value before the reader checks again. Checking the key a second time
  // would pass; the version does not.
  SharedChainNode<uint32_t, void*> node(3, P(30), nullptr);
  int pauses = 0;
  void* found = nullptr;
  bool held = node.ReadIfHolds(3u, &found, [&] {
    ++pauses;
    if (pauses == 1) RemoveAndReuse(node, 0u, 11u, P(110));
    if (pauses == 2) RemoveAndReuse(node, 0u, 3u, P(31));
  });
  EXPECT_TRUE(held);
  EXPECT_EQ(found, P(31));
  EXPECT_EQ(pauses, 4) << "the mixed reading must be read again";
}

TEST(SharedChainNode, AReaderAnswersByTheKeyTheNodeHolds) {
  SharedChainNode<uint64_t, void*> node(5, P(50), nullptr);
  void* found = nullptr;
  EXPECT_FALSE(node.ReadIfHolds(uint64_t{6}, &found));
  int pauses = 0;
  // Removed and reused for another key while the reader stands between
  // its loads: the second reading sees the other key.
  EXPECT_FALSE(node.ReadIfHolds(uint64_t{5}, &found, [&] {
    if (++pauses == 1) RemoveAndReuse(node, uint64_t{0}, uint64_t{13}, P(130));
  }));
  EXPECT_EQ(found, nullptr);
  uint64_t key = 0;
  node.ReadBoth(&key, &found);
  EXPECT_EQ(key, 13u);
  EXPECT_EQ(found, P(130));
}

}  // namespace
}  // namespace trelun
