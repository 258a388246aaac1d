#pragma once
// The three thin calls from the execution entry points into a statement's
// table-kind handler, with their shared frame: no handler registry gives kSystemNotInitialized,
// a service not yet running 71 and one synchronising 72, then the handler
// of the statement's kind is found and called.
//
// RunHandlerDispatch runs the write statement's collection (ExecuteDML).
// An answer of -4 means the statement must be bound again: the arena is put
// back to the state marked before the call, the session's transaction is
// bound again, and the call repeats, at most kRebindLimit times. Unless the
// statement is of class 33, the arena's holders are released on every path.
#include <cstdint>
#include <functional>

#include "server/system/execute_context.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/registry/storage_handler_registry.h"

namespace trelun {

class SystemFileImage;

// The handler's answer that asks for a new binding.
inline constexpr int32_t kHandlerRebind = -4;
// How often a statement is bound again (the dispatcher's recall bound).
inline constexpr int kRebindLimit = 10;
// The statement class whose holders outlive the collection.
inline constexpr uint8_t kKeepHoldersClass = 33;

struct HandlerCallFrame {
  const StorageHandlerRegistry* registry = nullptr;  // null: none made yet (kSystemNotInitialized)
  const ServiceStateByte* state = nullptr;
  const SystemFileImage* system_file = nullptr;
  // Binds the session's transaction to the statement again: 0, 3 (no
  // memory: the call answers kBsonSpaceTooSmall) or another failure. Empty: nothing to bind.
  std::function<int32_t(CExecuteContext&)> bind_transaction;
};

[[nodiscard]] int32_t RunHandlerDispatch(const HandlerCallFrame& frame, CExecuteContext& context);
[[nodiscard]] int32_t RunHandlerStep(const HandlerCallFrame& frame, CExecuteContext& context);
// flag 0 before the statement's main step, 1 after it.
[[nodiscard]] int32_t RunHandlerHook(const HandlerCallFrame& frame, CExecuteContext& context, uint8_t flag);

}  // namespace trelun
