/*
 * Finds a peer's name by reverse lookup and accepts it only if a forward lookup leads back to the
 * same address. The blocking resolver calls run on a detached thread, while the caller waits on a
 * condition variable for a limited time. Both sides share one heap block, which lives until the
 * later of the two lets go of it.
 */
#include "platform/host_name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace trelun::platform {
namespace {

// An address as 16 bytes, IPv4 in its mapped IPv6 form, so that a peer of a
// dual-stack socket and its IPv4 record compare equal. False for other
// families.
bool Canonical(const HostAddress& address, uint8_t (&bytes)[16]) {
  if (address.family() == AF_INET6) {
    std::memcpy(bytes, reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr.s6_addr, 16);
    return true;
  }
  if (address.family() == AF_INET) {
    std::memset(bytes, 0, 10);
    bytes[10] = bytes[11] = 0xFF;
    std::memcpy(bytes + 12, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, 4);
    return true;
  }
  return false;
}

// The whole lookup, on whichever thread runs it.
bool LookUp(const HostAddress& address, std::string* name) {
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would come back
  // as if it were a name.
  if (getnameinfo(address.get(), address.length, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) return false;
  uint8_t wanted[16];
  if (!Canonical(address, wanted)) return false;
  std::vector<HostAddress> forward;
  // Port 0 will do, as the comparison below looks at address bytes only.
  if (ResolveHost(host, 0, false, &forward) != SocketStatus::kOk) return false;
  for (const HostAddress& candidate : forward) {
    uint8_t bytes[16];
    if (Canonical(candidate, bytes) && std::memcmp(bytes, wanted, 16) == 0) {
      *name = host;
      return true;
    }
  }
  return false;
}

struct Pending {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool found = false;
  std::string name;
};

}  // namespace

bool ConfirmedHostName(const HostAddress& address, uint32_t timeout_ms, std::string* name) {
  name->clear();
  auto pending = std::make_shared<Pending>();
  try {
    // The pointer and the address are captured by value, because the caller may time out and
    // return while the lookup still runs.
    std::thread([pending, address] {
      std::string found_name;
      // The slow lookup runs before the mutex is taken; holding it would keep the caller from
      // returning when its time is up.
      const bool found = LookUp(address, &found_name);
      std::lock_guard<std::mutex> hold(pending->mutex);
      pending->found = found;
      pending->name = std::move(found_name);
      pending->done = true;
      pending->done_signal.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock<std::mutex> hold(pending->mutex);
  // The predicate covers a result that arrived before the wait began, as well as spurious wakeups.
  if (!pending->done_signal.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return pending->done; })) {
    return false;
  }
  if (!pending->found) return false;
  *name = pending->name;
  return true;
}

}  // namespace trelun::platform
