#include "server/system/sessions/session_info.h"

namespace trelun {

SessionInfo::SessionInfo() { transaction.core = &core; }

SessionInfo::~SessionInfo() = default;

SessionInfo* SessionOf(SessionTransaction* transaction) {
  if (transaction == nullptr) return nullptr;
  // The transaction part is the record's first member, so both share an
  // address whatever else the record holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(SessionInfo, transaction) == 0);
#pragma GCC diagnostic pop
  return reinterpret_cast<SessionInfo*>(transaction);
}

const char* StatementTextOf(const SessionInfo& session) {
  const char* text = session.statement_text.load(std::memory_order_acquire);
  return text == nullptr ? "" : text;
}

}  // namespace trelun
