// The system table kind's schema statements, driven with the first records
// a parser leaves: CREATE and DROP DATABASE, DROP TABLE lists, TRUNCATE,
// and the refusal of row changes on a system object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/sql/tests/support/system_kind_statements.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"
#include "server/sql/tablekinds/handler_kinds.h"
#include "server/sql/tablekinds/system_kind_services.h"

namespace trelun::testing {
namespace {

// Ties one SystemKindServices to the stand's lifetime: the constructor registers it over the
// scratch schema and the destructor sets the registration back to null. The registration is shared
// by the whole program, so keep one stand alive at a time; the first of two to go would leave the
// other without services.
class SystemKindStand : public SchemaScratch, public SystemKindStatements {
 public:
  SystemKindStand() {
    EXPECT_TRUE(ok);
    registered.schema = services;
    // The address is handed over once, and the tests count on later changes to registered being
    // seen: AdministrationStand fills in files, sessions and has_super after this call, and the
    // SET test adds run_set in the middle of its run.
    SetSystemKindServices(&registered);
  }
  ~SystemKindStand() { SetSystemKindServices(nullptr); }

  SystemKindServices registered;
};

TEST(SystemKindTest, RowChangesOfASystemObjectAreRefused) {
  SystemKindStand stand;
  // Both trailing arguments stay 0, so the class in the statement head alone must bring the
  // refusal, without a record to read.
  for (StatementClass c : {StatementClass::kInsert, StatementClass::kUpdate, StatementClass::kDelete}) {
    stand.head.statement_class = static_cast<uint8_t>(c);
    EXPECT_EQ(stand.handler.ExecuteTable(stand.context, 0, 0), kInvalidCommandType) << static_cast<int>(c);
  }
  EXPECT_EQ(stand.handler.UpdateTableRecordset(stand.context, 0, 0), 1);
}

TEST(SystemKindTest, DatabasesThroughTheirRecords) {
  SystemKindStand stand;
  ASSERT_EQ(stand.CreateDatabase("Shop"), kOk);
  EXPECT_NE(stand.dictionary.FindDatabase("Shop"), nullptr);
  // Database names compare without regard to case: "shop" collides with "Shop", and the drop at
  // the end finds it as "SHOP".
  EXPECT_EQ(stand.CreateDatabase("shop"), kDatabaseAlreadyExists);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropDatabase, {"nosuch"})), kDropDatabaseMissing);
  EXPECT_STREQ(stand.message, "nosuch");
  // The extra true turns the missing name from an error into success; the same list without it
  // gave kDropDatabaseMissing just above.
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropDatabase, {"nosuch"}, true)), kOk);
  // ALTER DATABASE, by name and (empty name) the current one.
  DatabaseOptions options{};
  std::strcpy(options.name, "Shop");
  options.charset = 33;
  options.collation = 83;
  ObjectNameRecord alter{};
  alter.alter_kind = alter.alter_sub_kind = 33;
  // The options are appended first because the alter record carries their handle. After options
  // changes, both records are appended again, so the second ALTER reads the new values.
  alter.detail = stand.Append(options);
  ASSERT_EQ(stand.Run(StatementClass::kAdministration, stand.Append(alter)), kOk);
  EXPECT_EQ(stand.dictionary.FindDatabase("Shop")->m_nCollation, 83);
  options.name[0] = '\0';
  options.collation = 46;
  alter.detail = stand.Append(options);
  ASSERT_EQ(stand.Run(StatementClass::kAdministration, stand.Append(alter)), kOk);
  // The nameless ALTER is checked on database 0, not on "Shop", which shows that the empty name
  // did not fall back to the database altered before.
  EXPECT_EQ(stand.dictionary.GetDatabase(0)->m_nCollation, 46);
  ASSERT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropDatabase, {"SHOP"})), kOk);
  EXPECT_EQ(stand.dictionary.FindDatabase("Shop"), nullptr);
}

TEST(SystemKindTest, DropTableListAndTruncate) {
  SystemKindStand stand;
  ASSERT_EQ(stand.Table("a"), kOk);
  ASSERT_EQ(stand.Table("c"), kOk);
  ASSERT_EQ(stand.Table("t"), kOk);
  // A missing name does not stop the list: "a" and "c" on either side of "b" are dropped and
  // counted as 2 affected rows, yet the statement still returns kUnknownTable and names "b" with
  // its database.
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTable, {"a", "b", "c"})), kUnknownTable);
  EXPECT_EQ(stand.context.affected_rows, 2u);
  EXPECT_STREQ(stand.message, "Trelun.b");
  EXPECT_EQ(stand.dictionary.FindObject("a", 0), nullptr);
  EXPECT_EQ(stand.dictionary.FindObject("c", 0), nullptr);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTruncateTable, {"t"})), kOk);
  EXPECT_NE(stand.dictionary.FindObject("t", 0), nullptr);
  // TRUNCATE reports a missing table with its own code and the bare name, where DROP TABLE gives
  // kUnknownTable and puts the database in front.
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTruncateTable, {"gone"})), kTableNotFound);
  EXPECT_STREQ(stand.message, "gone");
  // The single-object form passes a missing name over.
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropObject, {"gone"})), kOk);
}

// DROP VIEW drops views only: a missing name is named, a table is left.
TEST(SystemKindTest, DropViewOfNoView) {
  SystemKindStand stand;
  ASSERT_EQ(stand.Table("t"), kOk);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropView, {"v"})), kUnknownTable);
  EXPECT_STREQ(stand.message, "Trelun.v");
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropView, {"t"})), kNotAView);
  EXPECT_STREQ(stand.message, "Trelun.t");
  EXPECT_NE(stand.dictionary.FindObject("t", 0), nullptr);
}

TEST(SystemKindTest, DamagedOrUnbuiltStatements) {
  SystemKindStand stand;
  EXPECT_EQ(stand.Run(StatementClass::kDrop, 0), kNullArgument);
  EXPECT_EQ(stand.Run(StatementClass::kCreate, 0), kNullArgument);
  // A handle far from anything appended here must be turned down like handle 0, not followed.
  EXPECT_EQ(stand.Run(StatementClass::kDrop, 0xFFFFFF), kNullArgument);
  // A list whose link runs back would never end.
  const uint32_t first = stand.DropList(kDropTable, {"a", "b"});
  // Relies on DropList laying its records back to back, so the second starts sizeof(DropRecord)
  // after the first. Writing the first handle into its next field makes the loop a, b, a. If
  // DropList ever puts something between records, this offset must change too.
  uint8_t* second = stand.arena.ConvertOffset2Addr(first + sizeof(DropRecord));
  std::memcpy(second + offsetof(DropRecord, next), &first, sizeof first);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, first), kBadArgument);
  ObjectNameRecord grant{};
  grant.alter_kind = kAdminGroupUser;
  EXPECT_EQ(stand.Run(StatementClass::kAdministration, stand.Append(grant)), kUnderDevelopment);
  // With no services registered, even a well-formed DROP ends in kNullArgument.
  SetSystemKindServices(nullptr);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTable, {"a"})), kNullArgument);
}

// The data-file commands as the system manager answers them, recorded.
class FakeFileCommands final : public SystemFileCommands {
 public:
  int32_t AddFile(int64_t, std::string_view path, std::string_view name, uint8_t type, int64_t size) override {
    // Each call becomes one string, so a test can compare arguments and call order in a single
    // vector. The type goes through to_string to appear as a number, not as a raw character.
    added.push_back(std::string(path) + "|" + std::string(name) + "|" + std::to_string(type) + "|" +
                    std::to_string(size));
    return kOk;
  }
  int32_t FindFile(std::string_view path, uint8_t* file_number) override {
    // The comma expression sets the file number and then returns kOk. Number 3 is where the
    // scratch tables live and 7 holds none, which is what the drop test needs; an unknown path
    // leaves the number untouched.
    if (path == "t.dbf") return *file_number = 3, kOk;
    if (path == "empty.dbf") return *file_number = 7, kOk;
    return kDataFileDoesNotExist;
  }
  int32_t DropFile(int64_t, std::string_view path) override {
    dropped.emplace_back(path);
    return kOk;
  }
  std::vector<std::string> added;
  std::vector<std::string> dropped;
};

class AdministrationStand : public SystemKindStand {
 public:
  AdministrationStand() {
    registered.files = &files;
    registered.sessions = &sessions;
    // Reads super at the time of each call, so a test can grant the right midway by setting the
    // member.
    registered.has_super = [this](CExecuteContext&) { return super; };
  }
  uint32_t Head(uint8_t action, uint32_t detail) { return SystemHead(action, detail); }
  int32_t Kill(uint32_t id) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena, AlterSystemValueSize(4), place, handle), kOk);
    // The session id sits right after the fixed part of the value record, which is why the record
    // is allocated with room for 4 bytes; its handle then travels as the detail of the head.
    std::memcpy(place + kAlterSystemValueFixed, &id, sizeof id);
    return Run(StatementClass::kAdministration, Head(kSystemActionKillSession, handle));
  }
  SessionInfo* Client(uint32_t user) {
    auto* session = new SessionInfo;  // the session table owns it
    session->login_user_id = user;
    session->login.user_id = user;
    uint32_t count = 0;
    (void)sessions.RegisterSession(session, false, &count);
    return session;
  }

  FakeFileCommands files;
  CSessionManage sessions;
  bool super = false;
};

TEST(SystemKindTest, AddDataFileChecksBeforeTheCommand) {
  AdministrationStand stand;
  // NewFile can be called through this plain pointer only because it is a static member.
  auto file = &SystemKindStatements::NewFile;
  // Each refused case differs from the accepted "t.dbf" case in one field, so its code can come
  // only from the check on that field.
  struct Case {
    AlterSystemFile record;
    int32_t code;
  } cases[] = {
      {file("t.dbf", "t", kTableFile, 0), kMemoryFileSizeMissing},
      {file("", "t", kTableFile, 4 << 20), kMemoryFilePathMissing},
      {file("t.dbf", "", kTableFile, 4 << 20), kMemoryFileNameMissing},
      {file("t.dbf", "t", 5, 4 << 20), kDataFileTypeIncorrectOnAdd},
      {file("t.dbf", "t", kSystemDataFile, 4 << 20), kDataFileTypeIncorrectOnAdd},
      {file("t.dbf", "t", kTableFile, 4 << 20), kOk},
      {file("i.dbf", "i", kIndexFile, 8 << 20), kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(stand.File(kSystemActionAddFile, c.record), c.code) << c.record.new_path;
  // Comparing the whole list also proves that the five refused records never reached AddFile.
  // Sizes arrive in bytes: 4 << 20 is 4194304 and 8 << 20 is 8388608.
  EXPECT_EQ(stand.files.added, (std::vector<std::string>{"t.dbf|t|10|4194304", "i.dbf|i|11|8388608"}));
}

TEST(SystemKindTest, DropDataFileRefusesAFileThatHoldsTables) {
  AdministrationStand stand;
  ASSERT_EQ(stand.Table("a"), kOk);  // in the TABLEFILE at slot 3
  AlterSystemFile file{};
  std::strcpy(file.path, "t.dbf");
  EXPECT_EQ(stand.File(kSystemActionDropFile, file), kDataFileNotEmpty);
  EXPECT_STREQ(stand.message, "t.dbf");
  std::strcpy(file.path, "empty.dbf");
  EXPECT_EQ(stand.File(kSystemActionDropFile, file), kOk);
  std::strcpy(file.path, "nosuch.dbf");
  EXPECT_EQ(stand.File(kSystemActionDropFile, file), kDataFileDoesNotExist);
  file.path[0] = '\0';
  EXPECT_EQ(stand.File(kSystemActionDropFile, file), kDataFileDoesNotExist);
  // Of the four statements only the one for the empty file reached DropFile; the other three were
  // answered before the command.
  EXPECT_EQ(stand.files.dropped, (std::vector<std::string>{"empty.dbf"}));
}

TEST(SystemKindTest, KillNeedsSuperForAnotherAccount) {
  AdministrationStand stand;
  SessionInfo* mine = stand.Client(7);
  SessionInfo* other = stand.Client(8);
  // The caller shares account 7 with mine but not with other, so the first kill needs no extra
  // right and the second does.
  SessionInfo* caller = stand.Client(7);
  stand.context.session = &caller->transaction;
  EXPECT_EQ(stand.Kill(999999), kUnknownThreadId);
  EXPECT_STREQ(stand.message, "999999");
  EXPECT_EQ(stand.Kill(other->id()), kNotThreadOwner);
  // A refused kill must leave the target's state as it was, not merely return an error.
  EXPECT_EQ(other->kill_state.load(), kKillNone);
  EXPECT_EQ(stand.Kill(mine->id()), kOk);
  EXPECT_EQ(mine->kill_state.load(), kKillConnection);
  stand.super = true;
  EXPECT_EQ(stand.Kill(other->id()), kOk);
  EXPECT_EQ(other->kill_state.load(), kKillConnection);
}

TEST(SystemKindTest, SetGoesToTheStatementLayer) {
  AdministrationStand stand;
  EXPECT_EQ(stand.Run(StatementClass::kAdministration, stand.Head(kSystemActionVariables, 0)), kUnderDevelopment);
  uint32_t seen = 0;
  // Until this callback is set, SET answers kUnderDevelopment. Once set, it must receive the
  // detail handle unchanged, here 1234 with no record behind it, and its return code becomes the
  // statement's result.
  stand.registered.run_set = [&](CExecuteContext&, uint32_t first) {
    seen = first;
    return kVariableWrongValue;
  };
  EXPECT_EQ(stand.Run(StatementClass::kAdministration, stand.Head(kSystemActionVariables, 1234)), kVariableWrongValue);
  EXPECT_EQ(seen, 1234u);
}

}  // namespace
}  // namespace trelun::testing
