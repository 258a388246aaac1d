/*
 * Finds the handler for a statement and calls one of its three entry points, after checking that
 * the registry and the service are ready. The dispatch call also owns the arena's clean-up and the
 * rebind loop; the other two calls pass the handler's answer straight back.
 */
#include "server/host/entry/handler_calls.h"

#include <cstddef>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"

namespace trelun {
namespace {

// On kOk the handler is never null, so callers use it unchecked. A missing state byte counts as a
// service not started.
int32_t SelectHandler(const HandlerCallFrame& frame, const CExecuteContext& context, IVirtualMemObject** handler) {
  *handler = nullptr;
  if (frame.registry == nullptr || !frame.registry->initialised()) return kSystemNotInitialized;
  const ServiceState state = frame.state != nullptr ? frame.state->Get() : ServiceState::kNotStarted;
  if (state == ServiceState::kNotStarted) return kSystemNotInitializedYet;
  if (state == ServiceState::kSynchronising) return kClusterSynchronizing;
  if (int32_t rc = GetMemObject(context, *frame.registry, frame.system_file, handler); rc != kOk) return rc;
  return *handler != nullptr ? kOk : kObjectClassIncorrect;
}

// Releases the arena's holders when the function ends, unless the
// statement keeps them.
class HolderRelease {
 public:
  explicit HolderRelease(CExecuteContext& context) : context_(context) {}
  // The class is read when the dispatch ends, not when it starts. The guard is made only after a
  // handler was found, so a refused selection leaves the holders alone.
  ~HolderRelease() {
    const auto statement_class =
        StatementHeadField<uint8_t>(context_, offsetof(StatementHeadRecord, statement_class));
    if (context_.arena != nullptr && statement_class != kKeepHoldersClass) context_.arena->ReleaseHolders();
  }
  HolderRelease(const HolderRelease&) = delete;
  HolderRelease& operator=(const HolderRelease&) = delete;

 private:
  CExecuteContext& context_;
};

int32_t BindAgain(const HandlerCallFrame& frame, CExecuteContext& context) {
  if (!frame.bind_transaction) return kOk;
  const int32_t rc = frame.bind_transaction(context);
  return rc == kOutOfMemory ? kBsonSpaceTooSmall : rc;
}

}  // namespace

int32_t RunHandlerDispatch(const HandlerCallFrame& frame, CExecuteContext& context) {
  IVirtualMemObject* handler = nullptr;
  if (int32_t rc = SelectHandler(frame, context, &handler); rc != kOk) return rc;
  HolderRelease release(context);
  CServiceBson* arena = context.arena;
  ArenaMark mark{};
  if (arena != nullptr) mark = arena->Mark();
  int32_t rc = handler->ExecuteDML(context, 0, 0);
  // The first call is not counted as a rebind: with a limit of 10 the handler runs at most 11
  // times, and an eleventh request to rebind ends the statement with kStatementRebindLimit.
  for (int rebinds = 0; rc == kHandlerRebind; ++rebinds) {
    if (rebinds == kRebindLimit) return kStatementRebindLimit;
    if (arena != nullptr) arena->Rewind(mark);
    if (int32_t bound = BindAgain(frame, context); bound != kOk) return bound;
    // Marked anew after binding, so that a further rewind drops what the handler wrote but keeps
    // what this binding left in the arena.
    if (arena != nullptr) mark = arena->Mark();
    rc = handler->ExecuteDML(context, 0, 0);
  }
  return rc;
}

// There is no rebind loop here: kHandlerRebind would reach the caller as it is, and the arena's
// holders stay.
int32_t RunHandlerStep(const HandlerCallFrame& frame, CExecuteContext& context) {
  IVirtualMemObject* handler = nullptr;
  if (int32_t rc = SelectHandler(frame, context, &handler); rc != kOk) return rc;
  return handler->PrepareStatement(context);
}

int32_t RunHandlerHook(const HandlerCallFrame& frame, CExecuteContext& context, uint8_t flag) {
  IVirtualMemObject* handler = nullptr;
  if (int32_t rc = SelectHandler(frame, context, &handler); rc != kOk) return rc;
  return handler->ExecuteRowTriggers(context, flag);
}

}  // namespace trelun
