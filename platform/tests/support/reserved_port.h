#pragma once
// A port for a server a test starts later. A port the kernel hands out for
// bind(0) comes from the ephemeral range, the same range it picks the local
// end of every outgoing connection from: between picking it and the server's
// start (or across a restart) any client on the machine can take it. Ports
// here come from below that range, where the kernel never picks one by
// itself, and each is claimed with a lock file held until the test program
// ends, so parallel tests never pick the same one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/socket.h"

namespace trelun::platform::testing {

inline constexpr uint16_t kReservedPortFirst = 12000;

// The first port of the kernel's ephemeral range (32768 when unreadable).
inline uint16_t EphemeralPortFirst() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0;
  if (!(range >> first) || first <= kReservedPortFirst || first > 65535) return 32768;
  return static_cast<uint16_t>(first);
}

// True when port's lock file is claimed for this process (the descriptor is
// kept open on purpose: the claim ends with the program).
inline bool ClaimPortLock(uint16_t port) {
  const std::string folder = "/tmp/trelun-test-ports";
  mkdir(folder.c_str(), 0777);
  chmod(folder.c_str(), 0777);
  const std::string path = folder + "/" + std::to_string(port);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;
}

// A port nobody listens on now, claimed for this program; 0 when none is
// left. The start is spread by process id so parallel programs rarely probe
// the same ports.
inline uint16_t ReservePort() {
  const uint16_t end = EphemeralPortFirst();
  const unsigned span = end - kReservedPortFirst;
  static unsigned next = static_cast<unsigned>(getpid()) * 7919u;
  for (unsigned tried = 0; tried < span; ++tried) {
    const uint16_t port = static_cast<uint16_t>(kReservedPortFirst + (next++ % span));
    if (!ClaimPortLock(port)) continue;
    Socket probe;
    if (Socket::Listen("127.0.0.1", port, 1, &probe) == SocketStatus::kOk) return port;
  }
  return 0;
}

}  // namespace trelun::platform::testing
