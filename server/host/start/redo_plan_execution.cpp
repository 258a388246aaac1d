/*
 * Replays one logged statement through the handler that its document selects. ExecuteRedoPlan
 * loads the entry into a buffer, builds an execute context over it, lets RunRedoKind call the
 * handler operation for the kind, and then closes the statement. The context, arena and services
 * point at locals of that call or at the buffer, so none of them may outlive the run.
 * HostRedoPlanRunner offers this to the recovery passes and also empties tables.
 */
#include "server/host/start/redo_plan_execution.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "formats/redo_record.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/schema/drop_table.h"
#include "server/host/start/host_replay_data_file.h"
#include "server/sql/exec/engine/host_table_binder.h"
#include "server/sql/exec/engine/statement_row_lists.h"
#include "server/storage/transaction/redo_statement.h"
#include "server/system/execute_context.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/registry/virtual_mem_object.h"

namespace trelun {

// The second argument of RevertSteps and ReplaySteps separates the full kinds (0) from the
// rows-only kinds (1). A value outside the enumeration falls out of the switch to kBadArgument.
int32_t RunRedoKind(IVirtualMemObject& handler, CExecuteContext& context, RedoApplyKind kind) {
  switch (kind) {
    case RedoApplyKind::kApplyNormal:
      // ExecuteRecover runs only after PreRecover succeeded.
      if (const int32_t code = handler.PreRecover(context, 0); code != kOk) return code;
      return handler.ExecuteRecover(context, 0);
    case RedoApplyKind::kRollback:
      return handler.RevertSteps(context, 0);
    case RedoApplyKind::kRollbackKeys:
      return handler.RevertIndexSteps(context);
    case RedoApplyKind::kApplyKeys:
      return handler.ReplayIndexSteps(context);
    case RedoApplyKind::kApply:
      return handler.ReplaySteps(context, 0);
    case RedoApplyKind::kRollbackRows:
      return handler.RevertSteps(context, 1);
    case RedoApplyKind::kApplyRows:
      return handler.ReplaySteps(context, 1);
  }
  return kBadArgument;
}

int32_t ExecuteRedoPlan(const RedoPlanParts& parts, std::span<const uint8_t> entry, RedoApplyKind kind,
                        std::span<const int32_t> passed_over) {
  if (parts.handlers == nullptr || parts.services == nullptr) return kNullArgument;
  std::vector<uint8_t> own_buffer;
  // A reference, so a shared buffer keeps its allocation for the next run; runs sharing one must
  // therefore not overlap.
  std::vector<uint8_t>& body = parts.statement_buffer != nullptr ? *parts.statement_buffer : own_buffer;
  uint32_t length = 0;
  if (const int32_t code = LoadRedoStatement(entry, &body, &length); code != kOk) return code;
  CServiceBson arena;
  if (arena.AttachRequestBuffer(0, body.data(), static_cast<uint32_t>(body.size())) != kOk) {
    return kRedoStatementDamaged;
  }
  StatementRowLists rows;
  // A copy, because the pointers set below lead to this run's locals and must not end up in the
  // shared services.
  TableKindServices services = *parts.services;
  services.record_heads = &rows;
  // The run's own row writes on cached tables: its blocks are let go when
  // it ends, whatever happens (the data file's end).
  std::optional<HostDataFile> data_file;
  // Declared after data_file because the binder holds a pointer to it: destruction runs in
  // reverse, so the binder goes first.
  std::optional<HostTableBinder> tables;
  std::optional<HostReplayDataFile> replay;
  // Without a dictionary, the copied services keep the tables and replay parts they came with.
  if (parts.dictionary != nullptr) {
    data_file.emplace(parts.rows);
    tables.emplace(*parts.dictionary, &*data_file);
    tables->PassOver(passed_over);
    tables->PassOverAlterWorkTables();
    replay.emplace(parts.rows, parts.system_file != nullptr
                                   ? reinterpret_cast<const SystemFileHeader*>(parts.system_file->header())
                                   : nullptr,
                   parts.keys_without_steps);
    services.tables = &*tables;
    services.replay = &*replay;
  }
  CExecuteContext context;
  context.arena = &arena;
  // Points into body, as the arena does, so body must not be resized from here on.
  context.statement_head = reinterpret_cast<const StatementHeadRecord*>(body.data());
  context.services = &services;
  context.session = parts.session;
  formats::RedoRecordHead head{};
  // Copied out rather than read in place, which needs no alignment of the buffer.
  std::memcpy(&head, body.data(), sizeof head);
  context.stamp = head.stamp;  // the transaction's own stamp: its row versions are its own
  context.flags |= kContextReplay;
  IVirtualMemObject* handler = nullptr;
  if (const int32_t code = GetMemObject(context, *parts.handlers, parts.system_file, &handler); code != kOk) {
    return code;
  }
  if (handler == nullptr) return kObjectClassIncorrect;
  const int32_t code = RunRedoKind(*handler, context, kind);
  // The statement's end: a failure reverts what the run applied, and the
  // files it changed are handed their change.
  int32_t closed = handler->RollbackStep(context, code);
  // Released after the handler has closed the statement, and even when the run failed.
  if (data_file.has_value()) {
    const int32_t released = data_file->ReleaseAll();
    if (closed == kOk) closed = released;
  }
  // The earliest failure wins. If the run and the close return 0 and the release returns 5, the
  // result is 5; if the run itself failed, its code hides both later ones.
  return code != kOk ? code : closed;
}

int32_t HostRedoPlanRunner::EmptyTable(int32_t object_id) {
  if (parts_.dictionary == nullptr || parts_.schema == nullptr) return kNullArgument;
  ObjectInfo* table = parts_.dictionary->FindObjectByID(object_id);
  if (table == nullptr) return kTableNotFound;  // dropped since: its rows went with it
  // Runs directly on the table's storage, with no statement document or handler involved.
  return EmptyTableStorage(*parts_.schema, *table, parts_.session);
}

}  // namespace trelun
