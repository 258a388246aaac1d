#pragma once
// The native protocol as the server runs it: the listener over the loaded
// accounts, beside the MySQL listener and sharing its failed-password gate;
// configured from system parameters 1 (connections), 3 (listen address),
// 4 (port), 5 (send time-out), 7 (connection trace), 14, 16 and 17 (body
// limits) and 51 (wait time-out), and "DefaultDB".
#include <cstdint>
#include <memory>

#include "server/protocol/native/native_listener.h"

namespace trelun {

class ConfigHelper;

// Reads system parameter n.
using NativeParameterReader = uint32_t (*)(int32_t n);

native::NativeSettings BuildNativeSettings(const ConfigHelper& config, NativeParameterReader read,
                                           uint16_t database_id);

class NativeService {
 public:
  // The store, the gate, the session table and the transactions (null: not
  // built yet) outlive the service.
  NativeService(AccountStore* store, FailedPasswordGate* gate, CSessionManage* sessions,
                NativeParameterReader read, native::NativeTransactions* transactions = nullptr);
  ~NativeService();

  // kOk when listening or when port 0 asks for no listener; kFailed when
  // the port could not be bound (logged).
  [[nodiscard]] int32_t Start(const native::NativeSettings& settings);
  void StopAccepting();
  [[nodiscard]] bool StopWithin(uint32_t wait_ms);
  void Stop();
  uint16_t port() const { return listener_ != nullptr ? listener_->port() : 0; }

 private:
  AccountStore* store_;
  FailedPasswordGate* gate_;
  CSessionManage* sessions_;
  NativeParameterReader read_;
  native::NativeTransactions* transactions_;
  std::unique_ptr<native::NativeListener> listener_;
};

}  // namespace trelun
