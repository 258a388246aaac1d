#pragma once
// Schema statements for the system kind's handler as a parser leaves them:
// a statement head and its first records in an arena, run through both of
// the handler's phases. Free of the test framework, for tests and test
// programs alike.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/tablekinds/handler_kinds.h"
#include "server/system/execute_context.h"

namespace trelun::testing {

class SystemKindStatements {
 public:
  SystemKindStatements() {
    uint8_t* place = nullptr;
    uint32_t unused = 0;
    ok = AllocRecord(arena, 8, place, unused) == kOk;  // no record at handle 0
    context.arena = &arena;
    context.statement_head = &head;
    context.stamp = 0x9000;
    context.message_text = message;
    context.message_size = sizeof message;
  }
  SystemKindStatements(const SystemKindStatements&) = delete;
  SystemKindStatements& operator=(const SystemKindStatements&) = delete;

  // The record's handle; 0 when the arena could not take it.
  template <typename R>
  uint32_t Append(const R& record) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    if (AllocRecord(arena, sizeof(R), place, handle) != kOk) return 0;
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
    return handles.empty() ? 0 : handles.front();
  }
  // Both phases of the statement: the first failure.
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
  // A one-column table in the current database, made as CREATE TABLE makes it.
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

  int32_t Drop(uint8_t kind, const std::vector<std::string>& names, bool if_exists = false) {
    return Run(StatementClass::kDrop, DropList(kind, names, if_exists));
  }
  // ALTER SYSTEM of the system group: action and detail record.
  uint32_t SystemHead(uint8_t action, uint32_t detail) {
    ObjectNameRecord record{};
    record.alter_kind = kAdminGroupSystem;
    record.alter_sub_kind = action;
    record.detail = detail;
    return Append(record);
  }
  int32_t File(uint8_t action, const AlterSystemFile& file) {
    return Run(StatementClass::kAdministration, SystemHead(action, Append(file)));
  }
  static AlterSystemFile NewFile(const char* path, const char* name, uint8_t type, int64_t size) {
    AlterSystemFile f{};
    std::strncpy(f.new_path, path, sizeof f.new_path - 1);
    std::strncpy(f.tablespace_name, name, sizeof f.tablespace_name - 1);
    f.file_type = type;
    f.size = size;
    return f;
  }

  bool ok = false;
  CServiceBson arena;
  StatementHeadRecord head{};
  CExecuteContext context;
  char message[256] = {};
  CSysMemObject handler;
};

}  // namespace trelun::testing
