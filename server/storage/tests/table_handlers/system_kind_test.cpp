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
#include "server/system/execute_context.h"
#include "server/storage/tablekinds/handler_kinds.h"
#include "server/storage/tablekinds/system_kind_services.h"

namespace trelun::testing {
namespace {

class SystemKindStand : public SchemaScratch {
 public:
  SystemKindStand() {
    uint8_t* place = nullptr;
    uint32_t unused = 0;
    EXPECT_EQ(AllocRecord(arena, 8, place, unused), kOk);  // no record at handle 0
    registered.schema = services;
    SetSystemKindServices(&registered);
    context.arena = &arena;
    context.statement_head = &head;
    context.stamp = 0x9000;
    context.message_text = message;
    context.message_size = sizeof message;
  }
  ~SystemKindStand() { SetSystemKindServices(nullptr); }

  template <typename R>
  uint32_t Append(const R& record) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena, sizeof(R), place, handle), kOk);
    StoreRecord(place, record);
    return handle;
  }
  // DROP records of one statement, in order.
  uint32_t DropList(uint8_t kind, const std::vector<std::string>& names, bool if_exists = false) {
    std::vector<uint32_t> handles;
    for (const std::string& name : names) {
      DropRecord record{};
      record.kind = kind;
      record.if_exists = if_exists ? 1 : 0;
      std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
      handles.push_back(Append(record));
    }
    for (size_t k = 0; k + 1 < handles.size(); ++k) {
      uint8_t* at = arena.ConvertOffset2Addr(handles[k]);
      std::memcpy(at + offsetof(DropRecord, next), &handles[k + 1], sizeof(uint32_t));
    }
    return handles.front();
  }
  int32_t Run(StatementClass statement_class, uint32_t first) {
    head.statement_class = static_cast<uint8_t>(statement_class);
    head.first_record = first;
    context.affected_rows = 0;
    message[0] = '\0';
    const int32_t pre = handler.ExecuteDML(context, 0, 0);
    return pre != kOk ? pre : handler.ExecuteTable(context, 0, 0);
  }
  int32_t CreateDatabase(const char* name) {
    DatabaseOptions options{};
    std::strncpy(options.name, name, sizeof options.name - 1);
    CreateRecord create{};
    create.kind = 9;
    create.definition = Append(options);
    return Run(StatementClass::kCreate, Append(create));
  }
  // A one-column table in database 0, made as CREATE TABLE makes it.
  int32_t Table(const char* name) {
    CreateTableRecord t{};
    t.object_kind = kTableObjectKind;
    t.storage = kTableStorage;
    t.column_count = 1;
    std::strncpy(t.name, name, sizeof t.name - 1);
    ColumnDefinition column{};
    column.number = 1;
    column.type_code = 3;
    column.length = 10;
    std::strcpy(column.name, "id");
    t.first_column = Append(column);
    CreateRecord create{};
    create.kind = 8;
    create.definition = Append(t);
    return Run(StatementClass::kCreate, Append(create));
  }

  CServiceBson arena;
  StatementHeadRecord head{};
  CExecuteContext context;
  char message[256] = {};
  SystemKindServices registered;
  CSysMemObject handler;
};

TEST(SystemKindTest, RowChangesOfASystemObjectAreRefused) {
  SystemKindStand stand;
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
  EXPECT_EQ(stand.CreateDatabase("shop"), kDatabaseAlreadyExists);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropDatabase, {"nosuch"})), kDropDatabaseMissing);
  EXPECT_STREQ(stand.message, "nosuch");
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropDatabase, {"nosuch"}, true)), kOk);
  ASSERT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropDatabase, {"SHOP"})), kOk);
  EXPECT_EQ(stand.dictionary.FindDatabase("Shop"), nullptr);
}

TEST(SystemKindTest, DropTableListAndTruncate) {
  SystemKindStand stand;
  ASSERT_EQ(stand.Table("a"), kOk);
  ASSERT_EQ(stand.Table("c"), kOk);
  ASSERT_EQ(stand.Table("t"), kOk);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTable, {"a", "b", "c"})), kUnknownTable);
  EXPECT_EQ(stand.context.affected_rows, 2u);
  EXPECT_STREQ(stand.message, "Trelun.b");
  EXPECT_EQ(stand.dictionary.FindObject("a", 0), nullptr);
  EXPECT_EQ(stand.dictionary.FindObject("c", 0), nullptr);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTruncateTable, {"t"})), kOk);
  EXPECT_NE(stand.dictionary.FindObject("t", 0), nullptr);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTruncateTable, {"gone"})), kTableNotFound);
  EXPECT_STREQ(stand.message, "gone");
  // The single-object form passes a missing name over.
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropObject, {"gone"})), kOk);
}

TEST(SystemKindTest, DamagedOrUnbuiltStatements) {
  SystemKindStand stand;
  EXPECT_EQ(stand.Run(StatementClass::kDrop, 0), kNullArgument);
  EXPECT_EQ(stand.Run(StatementClass::kCreate, 0), kNullArgument);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, 0xFFFFFF), kNullArgument);
  // A list whose link runs back would never end.
  const uint32_t first = stand.DropList(kDropTable, {"a", "b"});
  uint8_t* second = stand.arena.ConvertOffset2Addr(first + sizeof(DropRecord));
  std::memcpy(second + offsetof(DropRecord, next), &first, sizeof first);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, first), kBadArgument);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropView, {"v"})), kUnderDevelopment);
  EXPECT_EQ(stand.Run(StatementClass::kAdministration, stand.DropList(kDropView, {"v"})), kUnderDevelopment);
  SetSystemKindServices(nullptr);
  EXPECT_EQ(stand.Run(StatementClass::kDrop, stand.DropList(kDropTable, {"a"})), kNullArgument);
}

}  // namespace
}  // namespace trelun::testing
