#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::FakeIndexFile;
using testing::IntKey;
using testing::IntRowKey;
using testing::TreeHarness;

// Random inserts, removals and merges, a third of them with a read or an
// allocation that fails part way. A failed operation may or may not have taken effect, but
// afterwards the tree holds exactly the keys it held plus or minus the one
// key of the operation, every key is found, and every block in use is part
// of the tree. Narrow nodes give four levels and a top-level chain; some
// runs keep every old key, so leaves split by their old keys.
TEST(BTreeFailureProperty, FailedReadsNeverLoseOrDuplicateAKey) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::string what = "seed " + std::to_string(seed);
    TreeHarness h(seed % 2 == 1 ? 2700 : 1000);
    std::mt19937 random(seed);
    std::set<IntKey> model;
    for (int64_t id = 1; id <= 1500; ++id) {
      h.context.transaction_stamp = 100 + id;
      h.context.snapshot_stamp = 100 + id;
      h.context.oldest_active_stamp = seed % 3 == 0 ? 1 : 70 + id;
      bool inject = random() % 3 == 0;
      if (inject) {
        int32_t after = static_cast<int32_t>(random() % 12);
        if (random() % 2 == 0) {
          h.file.FailPins(FakeIndexFile::kAnyBlock, kBadArgument, after);
        } else {
          h.file.FailAllocations(kOutOfMemory, after % 3);
        }
      }
      bool remove = !model.empty() && random() % 2 == 0;
      IntKey key;
      int32_t code;
      if (remove) {
        key = *std::next(model.begin(), static_cast<long>(random() % model.size()));
        code = h.Remove(key.first, key.second);
        if (code == kOk) code = h.MergeMarkedLeaf(IntRowKey(key.first, key.second));
      } else {
        key = {static_cast<int32_t>(random() % 100000), id};
        code = h.Insert(key.first, key.second);
      }
      h.file.FailPins(0, 0);
      h.file.FailAllocations(0);
      ASSERT_EQ(h.EnsureRoot(), kOk);  // a first insert may have failed for its root block
      bool found = false;
      ASSERT_EQ(h.Find(key.first, key.second, &found), kOk) << what << " op " << id;
      if (code == kOk) {
        ASSERT_EQ(found, !remove) << what << " op " << id;
      }
      if (found) {
        model.insert(key);
      } else {
        model.erase(key);
      }
      std::vector<IntKey> walked;
      ASSERT_EQ(h.Walk(&walked), kOk) << what << " op " << id;
      ASSERT_EQ(walked, std::vector<IntKey>(model.begin(), model.end())) << what << " op " << id;
      ASSERT_EQ(h.file.LiveBlocks(), h.ReachableNodes()) << what << " op " << id;
      ASSERT_EQ(h.file.PinsHeld(), 0) << what << " op " << id;
    }
    for (const IntKey& key : model) {
      bool found = false;
      ASSERT_EQ(h.Find(key.first, key.second, &found), kOk) << what;
      EXPECT_TRUE(found) << what << " " << key.first << "/" << key.second;
    }
  }
}

}  // namespace
}  // namespace trelun
