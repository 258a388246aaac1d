// The preconditions the maps' and the epoch reclaimer's headers state are
// checked in Debug and sanitizer builds: a broken one stops the program
// with the condition named.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/common/dcheck.h"
#include "core/maps/arena_chain_map.h"
#include "core/maps/hash_index.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_data.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/sync/seq_version.h"

namespace trelun {
namespace {

#if TRELUN_DCHECK_IS_ON
TEST(MapContractsDeathTest, BrokenPreconditionsStopTheProgram) {
  EXPECT_DEATH(HashKeyToBucket(int64_t{5}, 0u), "n >= 1");
  EXPECT_DEATH(
      {
        CMapData set;
        (void)set.At(0);
      },
      "i < count_");
  EXPECT_DEATH(
      {
        CHashIndex index;
        index.SetPayloadCells(-1);
      },
      "cells >= 0");
  EXPECT_DEATH(
      {
        CTrelunMap map;
        (void)map.Attach(nullptr);
      },
      "pool != nullptr");
}

TEST(SyncContractsDeathTest, WritesPairUpAndNoThreadWaitsForItself) {
  EXPECT_DEATH(
      {
        SeqVersion version;
        version.WriteEnd();
      },
      "WriteOpen");
  EXPECT_DEATH(
      {
        SeqVersion version;
        version.WriteBegin();
        version.WriteBegin();
      },
      "WriteOpen");
  EXPECT_DEATH(
      {
        EpochGuard guard;
        DrainRetired();
      },
      "depth == 0");
}
#endif

}  // namespace
}  // namespace trelun
