#pragma once
// The entry points through which the service hands a bound statement to
// its table's handler: each checks that the service is running, selects
// the handler and calls its operations in their order, and closes the
// statement with the handler's RollbackStep on every path.
#include <atomic>
#include <cstdint>

#include "server/system/execute_context.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/registry/storage_handler_registry.h"

namespace trelun {

class SystemFileImage;

// What the service does around the close of a write statement: Settle
// runs after its steps and before the handler closes it (the statement's
// redo and its wait for disk; its answer is the statement's), Finish after
// the close with the settled code and the close's own answer (the
// statement's stamp: a statement settled as kept stays kept even when its
// close then fails; a failed one whose close answered 0 was taken back).
class StatementEnding {
 public:
  // After the statement's steps are prepared, before they are applied (its
  // redo record): a failure fails the statement.
  [[nodiscard]] virtual int32_t BeforeApply(CExecuteContext&) { return 0; }
  [[nodiscard]] virtual int32_t Settle(CExecuteContext& context, int32_t code) = 0;
  virtual void Finish(CExecuteContext& context, int32_t code, int32_t closed) = 0;

 protected:
  ~StatementEnding() = default;
};

// The head's text position of a statement from a client of another
// format: refused (kVersionMismatch) at every entry.
inline constexpr uint8_t kForeignTextOffset = 100;

class StatementDispatch {
 public:
  StatementDispatch(const StorageHandlerRegistry& registry, const ServiceStateByte& state,
                    const SystemFileImage* const& system_file)
      : m_registry(registry), m_state(state), m_systemFile(system_file) {}

  // A write statement: collect its rows, prepare its steps, apply them,
  // close it. The first failing code (after closing with it); 28 when all
  // succeeded but closing failed.
  // `ending`, when given, settles and finishes the statement around its
  // close. kInstanceNotInitialized until the start-up has finished.
  [[nodiscard]] int32_t ExecuteCommand(CExecuteContext& context, StatementEnding* ending = nullptr) const;
  // A query: its result set, then closing with the query's code (28 when
  // the query succeeded and closing failed).
  [[nodiscard]] int32_t GetRecordset(CExecuteContext& context) const;
  // Closing alone, without a state check: 28 when it fails, else 0.
  [[nodiscard]] int32_t ExecuteRollbackStep(CExecuteContext& context, int32_t code) const;
  // The flag the service raises once its start-up has finished (null: the
  // dispatch never waits for one).
  void SetStartupFlag(const std::atomic<bool>* finished) { m_startup = finished; }

 private:
  [[nodiscard]] int32_t Select(const CExecuteContext& context, IVirtualMemObject** handler) const;

  const StorageHandlerRegistry& m_registry;
  const ServiceStateByte& m_state;
  const SystemFileImage* const& m_systemFile;
  const std::atomic<bool>* m_startup = nullptr;
};

}  // namespace trelun
