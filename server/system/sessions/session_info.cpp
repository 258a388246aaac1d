#include "server/system/sessions/session_info.h"

#include <cstring>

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

const char* StatementTextOf(const SessionInfo& session, StatementTextCopy* copy) {
  char text[PublishedText::kCapacity];
  const int64_t length = session.statement_text.CopyTo(text);
  const size_t kept = length < 0 ? 0 : static_cast<size_t>(length);
  std::memcpy(copy->text, text, kept);
  copy->text[kept] = '\0';
  return copy->text;
}

}  // namespace trelun
