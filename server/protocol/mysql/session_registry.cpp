/*
 * Keeps a locked map from connection id to a connection pointer it does not own.
 */
#include "server/protocol/mysql/session_registry.h"

#include "server/protocol/mysql/mysql_connection.h"

namespace trelun::mysql {

void SessionRegistry::Add(uint32_t id, MySqlConnection* connection, uint32_t user_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  // An id entered again takes the later connection and user.
  sessions_[id] = Entry{connection, user_id};
}

void SessionRegistry::Remove(uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  sessions_.erase(id);
}

void SessionRegistry::SetUser(uint32_t id, uint32_t user_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = sessions_.find(id);
  // An unknown id is ignored, not entered.
  if (found != sessions_.end()) found->second.user_id = user_id;
}

SessionRegistry::KillResult SessionRegistry::Kill(uint32_t id, uint32_t user_id, bool may_kill_others, uint8_t mark) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return KillResult::kNotFound;
  if (found->second.user_id != user_id && !may_kill_others) return KillResult::kNotPermitted;
  // Called with the mutex held, so Remove waits until the call is over and the pointer stays
  // valid. The connection's Kill must not call back into this registry, whose mutex is not
  // recursive.
  found->second.connection->Kill(mark);
  return KillResult::kKilled;
}

int32_t SessionRegistry::Count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int32_t>(sessions_.size());
}

}  // namespace trelun::mysql
