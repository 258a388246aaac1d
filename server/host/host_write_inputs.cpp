#include "server/host/host_write_inputs.h"

#include <cstdio>

#include "core/common/result_codes.h"
#include "server/host/statement_table_locks.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

int32_t HostWriteInputs::LockTables(CExecuteContext& context, uint8_t* first_node) {
  if (context.services == nullptr || context.services->tables == nullptr || parts_.stamps == nullptr) {
    return kNullArgument;
  }
  return LockStatementTables(context, first_node, *context.services->tables, parts_.locks, *parts_.stamps);
}

int32_t HostWriteInputs::InsertInputs(CExecuteContext&, uint8_t*, InsertCollection*) { return kUnderDevelopment; }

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
