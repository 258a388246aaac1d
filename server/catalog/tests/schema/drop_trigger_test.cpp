// DROP TRIGGER against a loaded dictionary: a name that names no trigger
// is refused, or passed with IF EXISTS; a trigger the dictionary holds is
// not passed off as dropped.
#include <gtest/gtest.h>

#include <cstring>

#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/schema/triggers.h"
#include "server/catalog/tests/support/schema_scratch.h"

namespace trelun::testing {
namespace {

class DropTriggerTest : public ::testing::Test {
 protected:
  DropTriggerTest() { EXPECT_EQ(scratch_.setup_result, kOk); }
  ~DropTriggerTest() override {
    if (DatabaseInfo* database = scratch_.dictionary.GetDatabase(0)) (void)database->m_mapTriggers.Remove("kept");
  }

  int32_t Drop(const char* name, const char* database, bool if_exists, uint8_t current = 0) {
    SchemaCall call;
    call.current_database = current;
    return DropTrigger(scratch_.services, call, name, database, if_exists);
  }

  SchemaScratch scratch_;
};

TEST_F(DropTriggerTest, ANameThatNamesNoTriggerIsRefusedOrNoted) {
  struct Case {
    const char* name;
    const char* database;
    bool if_exists;
    uint8_t current;
    int32_t expected;
  };
  const Case cases[] = {
      {"missing", "", false, 0, kTriggerNotFound},
      {"missing", "Trelun", false, 0, kTriggerNotFound},
      {"missing", "no_such_database", false, 0, kTriggerNotFound},
      {"missing", "", true, 0, kOk},
      {"missing", "no_such_database", true, 0, kOk},
      {"missing", "", true, kNoDatabase, kNoDatabaseSelected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + "." + c.name + (c.if_exists ? " IF EXISTS" : ""));
    EXPECT_EQ(Drop(c.name, c.database, c.if_exists, c.current), c.expected);
  }
}

TEST_F(DropTriggerTest, ATriggerTheDictionaryHoldsIsNotReportedDropped) {
  TriggerRecord kept{};
  std::strcpy(kept.m_sTriggerName, "kept");
  DatabaseInfo* database = scratch_.dictionary.GetDatabase(0);
  ASSERT_NE(database, nullptr);
  ASSERT_EQ(database->m_mapTriggers.Insert("kept", &kept, 0), kOk);
  for (const bool if_exists : {false, true}) {
    EXPECT_EQ(Drop("kept", "", if_exists), kUnderDevelopment);
  }
  EXPECT_EQ(scratch_.dictionary.FindTrigger(0, "kept", nullptr), &kept);
}

}  // namespace
}  // namespace trelun::testing
