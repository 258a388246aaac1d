#pragma once
// The answer to the native protocol's plan-information request: which
// table a statement targets and, for a SELECT, which index its plan
// chose (PlanInfoReply). The reply is zeroed first and the service must
// run; the rest binds the statement and builds its plan, which needs the
// binder and the plan manager, so until they exist the answer is "under
// development" with the reply left zero, never a made-up plan.
#include <cstdint>

#include "server/host/entry/plan_info_reply.h"
#include "server/system/registry/handler_selection.h"

namespace trelun {

// kNullArgument without a reply, kInstanceNotInitialized while the service
// is not running, else kUnderDevelopment (the binder is not built).
[[nodiscard]] int32_t GetExecutePlanInfo(const ServiceStateByte& state, PlanInfoReply* reply);

}  // namespace trelun
