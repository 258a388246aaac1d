#pragma once
// A client's network address as login and host matching see it. A peer at
// an IPv4-mapped IPv6 address (::ffff:a.b.c.d) counts as the IPv4 client
// a.b.c.d everywhere.
#include <cstddef>
#include <cstdint>

#include "core/text/ipv4_text.h"
#include "platform/host_address.h"

namespace trelun {

inline constexpr size_t kAddressTextBytes = 46;  // INET6_ADDRSTRLEN
inline constexpr uint32_t kLoopbackIpv4 = 0x7F000001;

struct ClientAddress {
  bool is_ipv4 = false;
  // IPv4: first part of the dotted form in the high byte; 0 for IPv6.
  uint32_t ipv4 = 0;
  // The 16 bytes of the IPv6 address; IPv4 clients in the mapped form, so
  // that one client has one form.
  uint8_t bytes[16] = {};
  // "127.0.0.1" or "::1".
  char text[kAddressTextBytes] = {};

  bool IsLoopback() const;
};

// The client address of a peer; false for a family other than IPv4 or IPv6.
bool ClientAddressOf(const platform::HostAddress& peer, ClientAddress* address);
// An address from its numeric text ("10.0.0.1", "::1", "::ffff:10.0.0.1");
// false when the text is neither form.
bool ClientAddressFromText(const char* text, ClientAddress* address);

}  // namespace trelun
