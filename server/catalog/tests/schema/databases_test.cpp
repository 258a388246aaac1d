// Databases and the current database: records and slots in step, every
// change saved, refusals writing nothing, and one answer for every way a
// session switches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "server/catalog/schema/databases.h"
#include "server/catalog/tests/schema/schema_stand.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"

namespace trelun::testing {
namespace {

class DatabaseStand : public SchemaStand {
 public:
  SchemaCall Call() {
    SchemaCall call;
    call.stamp = ++stamp;
    call.sessions = &sessions;
    call.error_argument = error;
    call.error_argument_size = sizeof error;
    return call;
  }
  int32_t Create(const std::string& name, bool if_not_exists = false) {
    DatabaseOptions options{};
    std::strncpy(options.name, name.c_str(), sizeof options.name - 1);
    options.charset = options.collation = 45;
    options.if_not_exists = if_not_exists ? 1 : 0;
    return CreateDatabase(services, Call(), options);
  }
  int32_t Drop(const std::string& name, bool if_exists = false) {
    error[0] = '\0';
    return DropDatabase(services, Call(), name.c_str(), if_exists);
  }
  uint8_t Number(const char* name) {
    const DatabaseInfo* database = dictionary.FindDatabase(name);
    return database != nullptr ? database->m_nDatabaseNo : 255;
  }
  // The record count of the block that holds database `name`'s record.
  int32_t RecordCount(uint64_t data_id) {
    uint8_t* block = blocks.Find(DataIDBlock(data_id));
    return block != nullptr ? LAYOUT_LOAD(block, SystemBlockHead, record_count) : -1;
  }

  CSessionManage sessions;
  char error[256] = {};
};

TEST(DatabaseTest, CreateRefusesATakenNameInAnyCase) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("Shop"), kOk);
  const uint64_t data_id = stand.dictionary.FindDatabase("Shop")->m_nDataID;
  const int32_t count = stand.RecordCount(data_id);
  const int32_t saves = stand.save.saves;
  const std::vector<uint8_t> before = stand.bytes;
  struct Case {
    const char* name;
    bool if_not_exists;
    int32_t expected;
  } cases[] = {
      {"Shop", false, kDatabaseAlreadyExists}, {"SHOP", false, kDatabaseAlreadyExists},
      {"shop", true, kOk},                     {"TRELUN", false, kDatabaseAlreadyExists},
      {"", false, kBadArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stand.Create(c.name, c.if_not_exists), c.expected) << c.name;
  }
  EXPECT_EQ(stand.RecordCount(data_id), count);
  EXPECT_EQ(stand.save.saves, saves);
  EXPECT_EQ(stand.bytes, before) << "a refused or passed-over CREATE writes nothing";
}

TEST(DatabaseTest, CreatedAndDroppedDatabasesSurviveAReload) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("Shop"), kOk);
  ASSERT_EQ(stand.Create("Stock"), kOk);
  ASSERT_EQ(stand.Create("Gone"), kOk);
  EXPECT_EQ(stand.Number("Shop"), 6);
  EXPECT_EQ(stand.Number("Stock"), 7);
  ASSERT_EQ(stand.Drop("gone"), kOk);
  EXPECT_EQ(stand.save.saves, 4);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Number("Shop"), 6);
  EXPECT_EQ(stand.Number("Stock"), 7);
  EXPECT_EQ(stand.dictionary.FindDatabase("Gone"), nullptr);
  const DatabaseInfo* shop = stand.dictionary.FindDatabase("Shop");
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->m_nCharset, 45);
  // Its number is free again.
  ASSERT_EQ(stand.Create("Again"), kOk);
  EXPECT_EQ(stand.Number("Again"), 8);
}

TEST(DatabaseTest, NumbersRunFromSixTo254) {
  DatabaseStand stand;
  for (int n = kFirstUserDatabase; n <= kLastUserDatabase; ++n) {
    ASSERT_EQ(stand.Create("d" + std::to_string(n)), kOk) << n;
  }
  ASSERT_EQ(stand.dictionary.GetDatabase(255), nullptr);
  const int32_t saves = stand.save.saves;
  EXPECT_EQ(stand.Create("one_more"), kTooManyDatabases);
  EXPECT_EQ(stand.save.saves, saves);
  ASSERT_EQ(stand.Drop("d100"), kOk);
  ASSERT_EQ(stand.Create("one_more"), kOk);
  EXPECT_EQ(stand.Number("one_more"), 100);
}

TEST(DatabaseTest, DropRefusals) {
  DatabaseStand stand;
  EXPECT_EQ(stand.Drop("nosuch", true), kOk);
  EXPECT_STREQ(stand.error, "") << "IF EXISTS names nothing";
  EXPECT_EQ(stand.Drop("nosuch"), kDropDatabaseMissing);
  EXPECT_STREQ(stand.error, "nosuch");
  EXPECT_EQ(stand.Drop("Sys"), kSystemDatabaseNotDeletable);
  EXPECT_EQ(stand.Drop("Trelun"), kSystemDatabaseNotDeletable);
  EXPECT_NE(stand.dictionary.GetDatabase(5), nullptr);
}

TEST(DatabaseTest, DropTrimsOnlyFromTheEndOfTheBlock) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("a"), kOk);
  ASSERT_EQ(stand.Create("b"), kOk);
  ASSERT_EQ(stand.Create("c"), kOk);
  const uint64_t id = stand.dictionary.FindDatabase("c")->m_nDataID;
  const int32_t full = stand.RecordCount(id);
  ASSERT_EQ(stand.Drop("c"), kOk);
  EXPECT_EQ(stand.RecordCount(id), full - 1) << "the newest record is cut";
  ASSERT_EQ(stand.Drop("a"), kOk);
  EXPECT_EQ(stand.RecordCount(id), full - 1) << "an older one is only marked";
  ASSERT_EQ(stand.Drop("b"), kOk);
  EXPECT_EQ(stand.RecordCount(id), full - 3) << "the last one takes the marked one before it along";
  ASSERT_EQ(stand.Load(), kOk);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(stand.dictionary.FindDatabase(name), nullptr) << name;
}

TEST(DatabaseTest, DropTakesItsTablesAndSessionsMoveToDatabaseZero) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("Shop"), kOk);
  auto* session = new SessionInfo;  // the session table owns it
  SessionInfo& user = *session;
  uint32_t count = 0;
  (void)stand.sessions.RegisterSession(session, false, &count);
  ASSERT_EQ(UseDatabase(stand.dictionary, "shop", user), kOk);
  EXPECT_EQ(user.database_number.load(), 6);
  DefinitionBuilder d("orders");
  d.Column("id", 3, 10);
  d.Key(kKeyPrimary, {1});
  d.Finish();
  CreateTableRecord t = d.Table();
  std::strcpy(t.database_name, "Shop");
  d.SetTable(t);
  ASSERT_EQ(stand.SchemaStand::Create(d), kOk);
  const ObjectInfo* orders = stand.dictionary.FindObject("orders", 6);
  ASSERT_NE(orders, nullptr);
  const int32_t id = orders->m_nObjectID;
  ASSERT_EQ(stand.Drop("Shop"), kOk);
  EXPECT_EQ(stand.dictionary.FindObjectByID(id), nullptr);
  EXPECT_FALSE(stand.files.objects.count({3, id}));
  EXPECT_TRUE(stand.files.indexes.empty());
  EXPECT_EQ(user.database_number.load(), 0);
  EXPECT_EQ(user.database.load(), nullptr);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.dictionary.FindObjectByID(id), nullptr);
}

TEST(DatabaseTest, RenameTakesAtMost31Characters) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("Shop"), kOk);
  const std::string name31(31, 'n');
  const std::string name32(32, 'm');
  EXPECT_EQ(RenameDatabase(stand.services, stand.Call(), "Shop", name32.c_str()), kBadArgument);
  EXPECT_NE(stand.dictionary.FindDatabase("Shop"), nullptr);
  EXPECT_EQ(RenameDatabase(stand.services, stand.Call(), "Shop", "Trelun"), kDatabaseAlreadyExists);
  EXPECT_EQ(RenameDatabase(stand.services, stand.Call(), "Sys", "other"), kBadArgument);
  EXPECT_EQ(RenameDatabase(stand.services, stand.Call(), "nosuch", "other"), kNullArgument);
  ASSERT_EQ(RenameDatabase(stand.services, stand.Call(), "Shop", name31.c_str()), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.dictionary.FindDatabase("Shop"), nullptr);
  EXPECT_EQ(stand.Number(name31.c_str()), 6);
}

TEST(DatabaseTest, AFailedSaveLeavesNothing) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("Shop"), kOk);
  const std::vector<uint8_t> before = stand.bytes;
  stand.save.result = kServiceWaitTimedOut;
  EXPECT_EQ(stand.Create("New"), kServiceWaitTimedOut);
  EXPECT_EQ(stand.dictionary.FindDatabase("New"), nullptr);
  EXPECT_EQ(stand.Drop("Shop"), kServiceWaitTimedOut);
  EXPECT_NE(stand.dictionary.FindDatabase("Shop"), nullptr);
  EXPECT_EQ(RenameDatabase(stand.services, stand.Call(), "Shop", "Other"), kServiceWaitTimedOut);
  EXPECT_NE(stand.dictionary.FindDatabase("Shop"), nullptr);
  EXPECT_EQ(stand.dictionary.FindDatabase("Other"), nullptr);
  stand.save.result = kOk;
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Number("Shop"), 6);
  EXPECT_EQ(stand.dictionary.FindDatabase("New"), nullptr);
}

TEST(DatabaseTest, AlterChangesOnlyTheNamedDatabase) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("a"), kOk);
  ASSERT_EQ(stand.Create("b"), kOk);
  DatabaseOptions options{};
  std::strcpy(options.name, "b");
  options.charset = 33;
  options.collation = 83;
  ASSERT_EQ(AlterDatabase(stand.services, stand.Call(), options, 0), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.dictionary.FindDatabase("a")->m_nCollation, 45);
  EXPECT_EQ(stand.dictionary.FindDatabase("b")->m_nCollation, 83);
  std::strcpy(options.name, "nosuch");
  EXPECT_EQ(AlterDatabase(stand.services, stand.Call(), options, 0), kNullArgument);
}

// The login, COM_INIT_DB (both on the login part) and USE (on the session
// record) give one answer for every name.
TEST(UseDatabaseTest, EveryWayToSwitchAgrees) {
  DatabaseStand stand;
  ASSERT_EQ(stand.Create("Shop"), kOk);
  struct Case {
    std::string name;
    int32_t expected;
    uint8_t number;  // afterwards; the session starts in database 6
  } cases[] = {
      {"Shop", kOk, 6},
      {"SHOP", kOk, 6},
      {"sys", kOk, 5},
      {"", kOk, 0},
      {"nosuch", kUnknownDatabase, 6},
      {std::string(64, 'x'), kUnknownDatabase, 6},
      {std::string(65, 'x'), kIdentifierTooLong, 6},
      {std::string("Sh\0op", 5), kUnknownDatabase, 6},
  };
  for (const Case& c : cases) {
    MySqlLoginPart part;
    ASSERT_EQ(UseDatabase(stand.dictionary, "Shop", &part), kOk);
    SessionInfo session;
    ASSERT_EQ(UseDatabaseNo(stand.dictionary, 6, session), kOk);
    EXPECT_EQ(UseDatabase(stand.dictionary, c.name, &part), c.expected) << c.name;
    EXPECT_EQ(UseDatabase(stand.dictionary, c.name, session), c.expected) << c.name;
    EXPECT_EQ(part.database_number, c.number) << c.name;
    EXPECT_EQ(session.database_number.load(), c.number) << c.name;
    EXPECT_EQ(session.login.database_number, c.number) << c.name;
    EXPECT_EQ(session.database.load(), stand.dictionary.GetDatabase(c.number)) << c.name;
    EXPECT_STREQ(part.database, session.login.database) << c.name;
    if (c.expected == kUnknownDatabase) {
      EXPECT_STREQ(part.error_argument, c.name.substr(0, 64).c_str()) << c.name;
    }
  }
}

TEST(UseDatabaseTest, ByNumber) {
  DatabaseStand stand;
  SessionInfo session;
  EXPECT_EQ(UseDatabaseNo(stand.dictionary, 5, session), kOk);
  EXPECT_EQ(session.database_number.load(), 5);
  EXPECT_STREQ(session.database_name, "Sys");
  EXPECT_EQ(UseDatabaseNo(stand.dictionary, 77, session), kNullArgument);
  EXPECT_EQ(session.database_number.load(), 5);
}

}  // namespace
}  // namespace trelun::testing
