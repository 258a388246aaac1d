#pragma once
// The entry points through which the service hands a bound statement to
// its table's handler: each checks that the service is running, selects
// the handler and calls its operations in their order, and closes the
// statement with the handler's RollbackStep on every path.
#include <cstdint>

#include "server/system/execute_context.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/registry/storage_handler_registry.h"

namespace trelun {

class SystemFileImage;

class StatementDispatch {
 public:
  StatementDispatch(const StorageHandlerRegistry& registry, const ServiceStateByte& state,
                    const SystemFileImage* const& system_file)
      : m_registry(registry), m_state(state), m_systemFile(system_file) {}

  // A write statement: collect its rows, prepare its steps, apply them,
  // close it. The first failing code (after closing with it); 28 when all
  // succeeded but closing failed.
  [[nodiscard]] int32_t ExecuteCommand(CExecuteContext& context) const;
  // A query: its result set, then closing with the query's code (28 when
  // the query succeeded and closing failed).
  [[nodiscard]] int32_t GetRecordset(CExecuteContext& context) const;
  // Closing alone, without a state check: 28 when it fails, else 0.
  [[nodiscard]] int32_t ExecuteRollbackStep(CExecuteContext& context, int32_t code) const;

 private:
  [[nodiscard]] int32_t Select(const CExecuteContext& context, IVirtualMemObject** handler) const;

  const StorageHandlerRegistry& m_registry;
  const ServiceStateByte& m_state;
  const SystemFileImage* const& m_systemFile;
};

}  // namespace trelun
