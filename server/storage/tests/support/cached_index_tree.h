#pragma once
// The tree's harness over a cached index file: one directory entry for the
// harness's index, and for each thread its own session, node file and
// production block locks (the block lock's exclusive holder is a stamp).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/tests/support/cached_index_rig.h"

namespace trelun::storage::testing {

struct CachedTreeThread {
  CachedTreeThread(CachedIndexRig& rig, int32_t id)
      : session(id), context{session.get(), 1000 + id, nullptr}, nodes(*rig.file, context),
        locks(*rig.file, context) {
    rig.sessions.Add(session);
  }
  TestSession session;
  IndexFileContext context;
  CachedIndexNodeFile nodes;
  CachedIndexBlockLocks locks;
};

class CachedIndexTreeFixture : public CachedIndexFixture {
 protected:
  // An open file with the harness's index in its directory; the harness
  // runs on thread 0's objects.
  void StartTree(trelun::testing::TreeHarness& h, int32_t threads = 1) {
    BuildAndOpen();
    if (HasFatalFailure()) return;
    const uint8_t types[] = {11};
    ASSERT_EQ(file->AddIndexEntry(Context(), trelun::testing::kHarnessIndexId, 1, types), kOk);
    for (int32_t t = 0; t < threads; ++t) threads_.push_back(std::make_unique<CachedTreeThread>(*this, 10 + t));
    h.nodes = &threads_[0]->nodes;
    h.block_locks = &threads_[0]->locks;
  }
  // No cache copy is pinned by anybody.
  int32_t PinnedCopies() const {
    int32_t pinned = 0;
    for (uint32_t b = 0; b < cache->entry_count(); ++b) {
      if (cache->EntryAt(b)->pins.load() != 0) ++pinned;
    }
    return pinned;
  }
  void TearDown() override {
    threads_.clear();
    CachedIndexFixture::TearDown();
  }
  std::vector<std::unique_ptr<CachedTreeThread>> threads_;
};

}  // namespace trelun::storage::testing
