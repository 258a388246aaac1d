#pragma once
// The sql_mode a new session starts with and @@GLOBAL.sql_mode reads:
// the configured mode from each start of the process (the listener puts
// it here), until SET GLOBAL sql_mode changes it for the sessions that log
// in afterwards. As in MySQL it is not kept over a restart, and sessions
// already logged in keep their own.
#include <atomic>
#include <cstdint>

namespace trelun {

class GlobalSessionDefaults {
 public:
  uint32_t sql_mode() const { return sql_mode_.load(std::memory_order_acquire); }
  void set_sql_mode(uint32_t mode) { sql_mode_.store(mode, std::memory_order_release); }

 private:
  std::atomic<uint32_t> sql_mode_{0};
};

// The process's one record.
GlobalSessionDefaults& SessionDefaults();

}  // namespace trelun
