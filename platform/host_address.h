#pragma once
// Host name resolution (getaddrinfo) into socket addresses and back into
// numeric text.
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket_status.h"

namespace trelun::platform {

struct HostAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  // "127.0.0.1" or "::1"; empty when the address is not IPv4 or IPv6.
  std::string NumericHost() const;
  uint16_t port() const;
};

// The TCP addresses of host (a name or a numeric address) with the port, in
// the resolver's order of preference. An empty host gives the wildcard
// addresses to listen on when passive is set, else the local host.
// kNameNotFound when nothing resolves.
[[nodiscard]] SocketStatus ResolveHost(const std::string& host, uint16_t port, bool passive,
                                       std::vector<HostAddress>* addresses);

// This machine's host name.
std::string LocalHostName();

// The address of the peer of a connected socket descriptor. False when the
// descriptor has none (not connected, or not a socket).
bool PeerAddressOf(int fd, HostAddress* address);

// The IPv4 addresses of this machine's network interfaces (getifaddrs), each
// as a 32-bit value with the first part of the dotted form in the high byte;
// empty when they cannot be listed.
std::vector<uint32_t> LocalIpv4Addresses();

}  // namespace trelun::platform
