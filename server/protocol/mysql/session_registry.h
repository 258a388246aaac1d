#pragma once
// The live sessions of a listener by connection id, for COM_PROCESS_KILL:
// a connection is entered after its login and removed before it goes, so a
// kill that finds it under the lock reaches a live connection.
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace trelun::mysql {

class MySqlConnection;

class SessionRegistry {
 public:
  void Add(uint32_t id, MySqlConnection* connection, uint32_t user_id);
  void Remove(uint32_t id);
  // After a change of user.
  void SetUser(uint32_t id, uint32_t user_id);

  enum class KillResult { kKilled, kNotFound, kNotPermitted };
  // Ends the connection with its kill mark when it exists and belongs to
  // user_id, or when may_kill_others.
  KillResult Kill(uint32_t id, uint32_t user_id, bool may_kill_others, uint8_t mark);
  int32_t Count() const;

 private:
  struct Entry {
    MySqlConnection* connection;
    uint32_t user_id;
  };
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, Entry> sessions_;
};

}  // namespace trelun::mysql
