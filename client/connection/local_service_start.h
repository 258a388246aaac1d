#pragma once
// Starting this machine's services when a connect to a local address finds
// nothing listening: the persistence service, then the server, each through
// its registration and each wait bounded. The status block is only opened
// (by the waits), never created: whoever could create it could also write
// a false state into it.
#include <cstdint>

namespace trelun::client {

inline constexpr const char* kStorageServiceName = "TrelunStorage";
inline constexpr const char* kServerServiceName = "TrelunService";

class LocalServiceStarter {
 public:
  virtual ~LocalServiceStarter() = default;
  // True once both services run and the server accepts clients.
  virtual bool StartLocalServices() = 0;
};

// The starter of the registered services of this instance's program folder.
class RegisteredServiceStarter : public LocalServiceStarter {
 public:
  explicit RegisteredServiceStarter(uint32_t bound_ms) : bound_ms_(bound_ms) {}
  bool StartLocalServices() override;

 private:
  uint32_t bound_ms_;
};

// True for 127.0.0.1 and the addresses of this machine's interfaces (host
// order).
bool IsLocalAddress(uint32_t ipv4);

}  // namespace trelun::client
