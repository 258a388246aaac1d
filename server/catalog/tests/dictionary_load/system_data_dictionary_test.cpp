// The system manager's system data load with the real dictionary behind its
// seam: a new instance's system file loads whole, the dictionary's blocks
// join the manager's block map, a second load starts from empty, and the
// load ends with the built-in objects and the views' second names.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "formats/system_data_id.h"
#include "server/catalog/load/system_data_dictionary.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/system/system_data_load.h"

namespace trelun::testing {
namespace {

class NoFiles final : public CatalogFileTable {
 public:
  bool HoldsObject(uint8_t, int32_t) override { return false; }
  bool IsOpen(uint8_t) override { return false; }
};

// A new instance's system file with the real dictionary behind the load.
class SystemDataDictionaryTest : public ::testing::Test {
 protected:
  SystemDataParts Parts() { return {blocks_, files_, accounts_}; }

  std::vector<uint8_t> bytes_ = NewSystemFileBytes();
  const SystemFileImage image_{bytes_.data(), bytes_.size()};
  CDictionaryManage dictionary_;
  NoFiles files_table_;
  SystemDataDictionary seam_{dictionary_, files_table_, nullptr};
  LockPair lock_;
  SystemBlocks blocks_{lock_};
  DataFileRegistry files_;
  LoadedAccountStore accounts_;
  SystemDataLoad load_{&seam_, nullptr, [] { return kTestStamp; }};
};

TEST_F(SystemDataDictionaryTest, ANewInstanceLoadsThroughTheSystemDataLoad) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(load_.Load(image_, Parts()), kOk);
    EXPECT_NE(dictionary_.FindDatabase("mysql"), nullptr);
    EXPECT_NE(files_.entry(1), nullptr);
    // Every block of the file is in the map: each kind's first record
    // is found through it.
    for (OBJECTID kind : {system_kind::kFiles, system_kind::kUsers, system_kind::kDatabases}) {
      KindBlockWalk walk(image_, kind);
      SystemBlockRef block;
      ASSERT_EQ(walk.Next(&block), kOk);
      ASSERT_NE(block.data, nullptr) << kind;
      EXPECT_EQ(blocks_.Find(block.number), block.data) << kind;
    }
  }
  load_.Release(Parts());
  EXPECT_EQ(dictionary_.FindDatabase("mysql"), nullptr);
  DrainRetired();
}

TEST_F(SystemDataDictionaryTest, TheLoadDefinesTheBuiltInObjectsAndTheSecondNamesOfTheViews) {
  ASSERT_EQ(load_.Load(image_, Parts()), kOk);
  struct Case {
    const char* database;
    const char* name;
    int32_t id;
  } cases[] = {
      {"Sys", "DUAL", 0},
      {"Sys", "V$TEMPVIEW", kTempViewId},
      {"information_schema", "TABLES", -41},
      {"mysql", "user", 8},
      {"performance_schema", "VARIABLES_BY_THREAD", -78},
      {"Sys", "SESSION", -76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + "." + c.name);
    uint8_t number = 255;
    DatabaseInfo* database = load_.FindDatabase(c.database, &number);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(number, database->m_nDatabaseNo);
    const ObjectInfo* object = dictionary_.FindObject(c.name, number);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, dictionary_.FindObjectByID(c.id));
  }
  uint8_t number = 255;
  EXPECT_EQ(load_.FindDatabase("no_such_database", &number), nullptr);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(load_.FindDatabase("", &number), nullptr);
  load_.Release(Parts());
  DrainRetired();
}

}  // namespace
}  // namespace trelun::testing
