#pragma once
// Waits for readiness of many sockets at once with poll (no limit on the
// descriptor numbers, unlike select). The entry list is kept between waits,
// so a loop that polls the same sockets allocates nothing per wait.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/event.h"  // kWaitForever
#include "platform/socket_status.h"

namespace trelun::platform {

class SocketPoller {
 public:
  void Clear() { entries_.clear(); }
  // Adds a descriptor; returns its index for the queries below.
  size_t Add(int fd, bool want_read, bool want_write);
  size_t size() const { return entries_.size(); }

  // Waits until at least one entry is ready: kOk with *ready set to the count
  // of ready entries, kTimeout (kWouldBlock for a time-out of 0) when none
  // became ready in time.
  [[nodiscard]] SocketStatus Wait(uint32_t timeout_ms, size_t* ready);

  // After Wait. Readable includes end of stream and errors, so that the
  // next receive reports them; Failed is an error or an invalid descriptor.
  bool Readable(size_t index) const { return Has(index, POLLIN | POLLHUP | POLLERR); }
  bool Writable(size_t index) const { return Has(index, POLLOUT | POLLERR); }
  bool Failed(size_t index) const { return Has(index, POLLERR | POLLNVAL); }

 private:
  bool Has(size_t index, short events) const { return (entries_[index].revents & events) != 0; }

  std::vector<pollfd> entries_;
};

}  // namespace trelun::platform
