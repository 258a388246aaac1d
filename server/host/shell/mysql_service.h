#pragma once
// The MySQL protocol as the server runs it: the listener over the loaded
// accounts, with the command dispatcher, the dictionary's tables for
// COM_FIELD_LIST and the statement engine; configured from the "System"
// keys and system parameters 1 (connections), 3 (listen address), 47
// (port), 49 (connect_timeout), 51 (wait_timeout), 53 (largest packet),
// back_log and the name-resolution switch of the system file.
#include <cstdint>
#include <memory>

#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/dictionary_table_catalog.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/mysql/mysql_settings.h"

namespace trelun {

class CDictionaryManage;
class CSessionManage;
class ConfigHelper;
class SystemFileImage;

// Reads system parameter n.
using HostParameterReader = uint32_t (*)(int32_t n);

// The listener's settings from the configuration's "System" keys (read by
// mysql::ReadMySqlConfig) and the parameters; `image` (may be null) gives
// back_log and the name-resolution switch.
mysql::MySqlSettings BuildMySqlSettings(const ConfigHelper& config, HostParameterReader read,
                                        const SystemFileImage* image);

class MySqlService {
 public:
  // The store, the dictionary, the engine and the session table outlive the
  // service. Every connection registers its session record in `sessions`
  // (null: the listener keeps a table of its own) with the defaults of the
  // parameters `read` gives.
  MySqlService(AccountStore* store, const CDictionaryManage& dictionary, mysql::StatementEngine* engine,
               CSessionManage* sessions = nullptr, HostParameterReader read = nullptr);
  ~MySqlService();

  // Binds and starts accepting: kOk; kFailed when the port cannot be bound
  // (logged with the port). Port 0 starts nothing and answers kOk.
  [[nodiscard]] int32_t Start(const mysql::MySqlSettings& settings);
  // Stops accepting (the connections end within a wait slice).
  void StopAccepting();
  // Waits at most wait_ms for the connection threads: true when none runs;
  // false leaves the listener to the threads still running.
  [[nodiscard]] bool StopWithin(uint32_t wait_ms);
  // Stops accepting and waits for the connection threads.
  void Stop();
  bool running() const { return listener_ != nullptr; }
  // A client's shutdown asked the server to stop.
  bool stop_requested() const { return listener_ != nullptr && listener_->stop_requested(); }
  uint16_t port() const { return listener_ != nullptr ? listener_->port() : 0; }
  mysql::CommandDispatcher& dispatcher() { return dispatcher_; }
  mysql::MySqlListener* listener() { return listener_.get(); }

 private:
  AccountStore* store_;
  CSessionManage* sessions_;
  HostParameterReader read_;
  mysql::DictionaryTableCatalog catalog_;
  mysql::CommandDispatcher dispatcher_;
  std::unique_ptr<mysql::MySqlListener> listener_;
};

}  // namespace trelun
