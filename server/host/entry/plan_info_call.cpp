#include "server/host/entry/plan_info_call.h"

#include <cstring>

#include "core/common/result_codes.h"

namespace trelun {

int32_t GetExecutePlanInfo(const ServiceStateByte& state, PlanInfoReply* reply) {
  if (reply == nullptr) return kNullArgument;
  std::memset(reply, 0, sizeof *reply);
  if (state.Get() != ServiceState::kRunning) return kInstanceNotInitialized;
  // Pending: bind the statement (CExecutePlanManager), stamp it, fill the
  // target table's name and kind, the chosen index of a SELECT and the
  // handler's evaluation figure.
  return kUnderDevelopment;
}

}  // namespace trelun
