// The system manager's system data load with the real dictionary behind its
// seam: a new instance's system file loads whole, the dictionary's blocks
// join the manager's block map, and a second load starts from empty.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "formats/system_data_id.h"
#include "server/catalog/load/system_data_dictionary.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/system/system_data_load.h"

namespace trelun::testing {
namespace {

class NoFiles final : public CatalogFileTable {
 public:
  bool HoldsObject(uint8_t, int32_t) override { return false; }
};

TEST(SystemDataDictionary, ANewInstanceLoadsThroughTheSystemDataLoad) {
  std::vector<uint8_t> bytes = NewSystemFileBytes();
  const SystemFileImage image(bytes.data(), bytes.size());
  CDictionaryManage dictionary;
  NoFiles files_table;
  SystemDataDictionary seam(dictionary, files_table, nullptr);
  LockPair lock;
  SystemBlocks blocks(lock);
  DataFileRegistry files;
  LoadedAccountStore accounts;
  SystemDataLoad load(&seam, nullptr, [] { return kTestStamp; });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(load.Load(image, {blocks, files, accounts}), kOk);
    EXPECT_NE(dictionary.FindDatabase("mysql"), nullptr);
    EXPECT_NE(files.entry(1), nullptr);
    // Every block of the file is in the map: each kind's first record
    // is found through it.
    for (OBJECTID kind : {system_kind::kFiles, system_kind::kUsers, system_kind::kDatabases}) {
      KindBlockWalk walk(image, kind);
      SystemBlockRef block;
      ASSERT_EQ(walk.Next(&block), kOk);
      ASSERT_NE(block.data, nullptr) << kind;
      EXPECT_EQ(blocks.Find(block.number), block.data) << kind;
    }
  }
  load.Release({blocks, files, accounts});
  EXPECT_EQ(dictionary.FindDatabase("mysql"), nullptr);
  DrainRetired();
}

}  // namespace
}  // namespace trelun::testing
