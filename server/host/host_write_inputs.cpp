#include "server/host/host_write_inputs.h"

#include <cstdio>

#include "core/session/statement_records.h"

#include "core/common/result_codes.h"
#include "core/text/sql_mode.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/statement_table_locks.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

int32_t HostWriteInputs::LockTables(CExecuteContext& context, uint8_t* first_node) {
  if (context.services == nullptr || context.services->tables == nullptr || parts_.stamps == nullptr) {
    return kNullArgument;
  }
  const TableLockCalls calls{parts_.lock_queues, parts_.lock_stop};
  return LockStatementTables(context, first_node, *context.services->tables, calls, *parts_.stamps);
}

HostWriteInputs::HostWriteInputs(const HostWriteInputsParts& parts) : parts_(parts) {
  if (parts_.session != nullptr) evaluator_.emplace(*parts_.session, parts_.stop, parts_.system_file);
}

int32_t HostWriteInputs::InsertInputs(CExecuteContext& context, uint8_t*, InsertCollection* inputs) {
  if (inputs == nullptr || !evaluator_ || parts_.sink == nullptr || context.arena == nullptr ||
      context.current_object == nullptr || context.statement_head == nullptr) {
    return kNullArgument;
  }
  const ObjectInfo& table = *context.current_object;
  const ObjectColumns columns = ColumnsOfObject(table);
  const bool replace =
      context.statement_head->statement_class == static_cast<uint8_t>(StatementClass::kReplace);
  if (const int32_t code = rows_.Open(context, columns, replace); code != kOk) return code;
  evaluator_->Bind(context, &table);
  buffers_.emplace(*context.arena);
  const uint32_t sql_mode = parts_.session->settings.sql_mode;
  build_ = RecordBuildContext{};
  build_.columns = columns;
  build_.buffers = &*buffers_;
  build_.evaluator = &*evaluator_;
  build_.pool = &pool_;
  build_.strict = (sql_mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0;
  build_.message_text = context.message_text;
  build_.message_size = context.message_size;
  *inputs = InsertCollection{};
  inputs->rows = &rows_;
  inputs->sink = parts_.sink;
  inputs->checks = parts_.checks;
  inputs->build = &build_;
  inputs->auto_increment = AutoIncrementSettingsOf(parts_.header);
  inputs->rules.sql_mode = sql_mode;
  return kOk;
}

int32_t HostWriteInputs::TargetInputs(CExecuteContext&, uint8_t*, TargetCollection*) { return kUnderDevelopment; }

int32_t HostWriteInputs::UpdateInputs(CExecuteContext&, uint8_t*, UpdateAssignments*) { return kUnderDevelopment; }

void HostWriteInputs::SetLastInsertId(CExecuteContext&, uint64_t value) {
  generated_id_ = value;
  // The session variable keeps the value's 64 bits.
  if (parts_.session != nullptr) parts_.session->variables.last_insert_id = static_cast<int64_t>(value);
}

void HostWriteInputs::SetUpdateCounts(CExecuteContext&, const UpdateCounts& counts) {
  update_counts_ = counts;
  has_update_counts_ = true;
}

std::string_view UpdateInfoText(const UpdateCounts& counts, uint32_t warnings, char* out, size_t size) {
  if (out == nullptr || size == 0) return {};
  const int written = std::snprintf(out, size, "Rows matched: %u  Changed: %u  Warnings: %u", counts.matched,
                                    counts.changed, warnings);
  if (written < 0) {
    out[0] = '\0';
    return {};
  }
  const size_t length = static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
  return std::string_view(out, length);
}

}  // namespace trelun
