/*
 * Takes a statement from its entry checks through its handler's stages to its close. Commands and
 * queries both pass Select first, and once it has given them a handler they call RollbackStep
 * whether the work succeeded or failed. A result code carries the outcome from stage to stage.
 */
#include "server/system/registry/statement_dispatch.h"

#include <cstddef>

#include "core/common/result_codes.h"

namespace trelun {

namespace {

// The timings ExecuteRowTriggers takes.
constexpr uint8_t kBeforeRowTriggers = 0;
constexpr uint8_t kAfterRowTriggers = 1;

}  // namespace

int32_t StatementDispatch::Select(const CExecuteContext& context, IVirtualMemObject** handler) const {
  *handler = nullptr;
  // Tested before the service state, so a statement with this offset gets kVersionMismatch even
  // while the service is not running.
  if (StatementHeadField<uint8_t>(context, offsetof(StatementHeadRecord, text_offset)) == kForeignTextOffset) {
    return kVersionMismatch;
  }
  if (const int32_t code = m_state.Check(); code != kOk) return code;
  if (const int32_t code = GetMemObject(context, m_registry, m_systemFile, handler); code != kOk) return code;
  return *handler != nullptr ? kOk : kNullArgument;
}

int32_t StatementDispatch::ExecuteCommand(CExecuteContext& context, StatementEnding* ending) const {
  if (m_startup != nullptr && !m_startup->load(std::memory_order_acquire)) return kInstanceNotInitialized;
  IVirtualMemObject* handler = nullptr;
  if (const int32_t code = Select(context, &handler); code != kOk) return code;
  int32_t code = handler->ExecuteDML(context, 0, 0);
  // Row triggers: BEFORE ones may still change the collected rows, AFTER
  // ones see them applied; a failing one fails the statement.
  if (code == kOk) code = handler->ExecuteRowTriggers(context, kBeforeRowTriggers);
  // The first failure skips the stages left: if this one fails, neither ExecuteTable nor the AFTER
  // triggers run, yet the settling and the close below still do.
  if (code == kOk) code = handler->PrepareStatement(context);
  if (code == kOk && ending != nullptr) code = ending->BeforeApply(context);
  if (code == kOk) code = handler->ExecuteTable(context, 0, 0);
  if (code == kOk) code = handler->ExecuteRowTriggers(context, kAfterRowTriggers);
  // Settle's return replaces the code, so the close and the caller see its verdict, not the last
  // stage's.
  if (ending != nullptr) code = ending->Settle(context, code);
  // A statement settled as kept stays kept even when its close fails.
  const int32_t closed = handler->RollbackStep(context, code);
  if (ending != nullptr) ending->Finish(context, code, closed);
  if (code != kOk) return code;  // the statement's own failure is the one reported
  return closed == kOk ? kOk : kResourceReleaseFailed;
}

int32_t StatementDispatch::GetRecordset(CExecuteContext& context) const {
  IVirtualMemObject* handler = nullptr;
  if (const int32_t code = Select(context, &handler); code != kOk) return code;
  const int32_t code = handler->SelectTable(context, 0);
  const int32_t closed = handler->RollbackStep(context, code);
  return code == kOk && closed != kOk ? kResourceReleaseFailed : code;
}

int32_t StatementDispatch::ExecuteRollbackStep(CExecuteContext& context, int32_t code) const {
  IVirtualMemObject* handler = nullptr;
  // Select is bypassed, so a statement can still be closed while the service is synchronising; the
  // rule on loading files still applies.
  if (GetMemObject(context, m_registry, m_systemFile, &handler) != kOk || handler == nullptr) {
    return kResourceReleaseFailed;
  }
  return handler->RollbackStep(context, code) == kOk ? kOk : kResourceReleaseFailed;
}

}  // namespace trelun
