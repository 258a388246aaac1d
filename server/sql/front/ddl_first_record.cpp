/*
 * Opens a statement's record chain: a first record goes into the arena, the statement head is
 * pointed at it, and a detail or definition record is linked by handle. Later calls find the
 * records through the handles returned here.
 */
#include "server/sql/front/ddl_first_record.h"

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {

int32_t AppendDdlObject(ServerSqlParser& parser, uint8_t group, uint8_t action, uint32_t& handle) {
  if (int32_t rc = AppendRecord<DdlObjectRecord>(*parser.arena, handle); rc != kOk) return rc;
  DdlObjectRecord record{};
  // A later call for the same statement replaces the head's first record; DROP INDEX relies on
  // this.
  record.alter_kind = group;
  record.alter_sub_kind = action;
  WriteRecord(*parser.arena, handle, record);
  SetFirstRecord(parser, handle);
  SetStatementClass(parser, StatementClass::kAdministration);
  return kOk;
}

int32_t AppendDdlDetail(ServerSqlParser& parser, uint32_t ddlObject, uint32_t size, uint32_t& detail) {
  uint8_t* place = nullptr;
  if (int32_t rc = AllocRecord(*parser.arena, size, place, detail); rc != kOk) return rc;
  // Read back and rewritten whole, so the group and action set earlier survive.
  DdlObjectRecord record = ReadRecord<DdlObjectRecord>(*parser.arena, ddlObject);
  record.detail = detail;
  WriteRecord(*parser.arena, ddlObject, record);
  return kOk;
}

int32_t AppendCreateRecord(ServerSqlParser& parser, uint8_t kind, uint32_t size, uint32_t& create,
                           uint32_t& definition) {
  uint8_t* place = nullptr;
  if (int32_t rc = AppendRecord<CreateRecord>(*parser.arena, create); rc != kOk) return rc;
  // Both records are allocated before either is filled, so a failure here leaves the head
  // unchanged.
  if (int32_t rc = AllocRecord(*parser.arena, size, place, definition); rc != kOk) return rc;
  CreateRecord record{};
  record.kind = kind;
  record.definition = definition;
  WriteRecord(*parser.arena, create, record);
  SetFirstRecord(parser, create);
  return kOk;
}

}  // namespace trelun
