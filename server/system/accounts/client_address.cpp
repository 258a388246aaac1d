/*
 * Converts a socket peer or a text address into one ClientAddress form: 16 bytes, printable text
 * and, for IPv4, the number in host order. Both entry points go through SetIpv4 or SetIpv6, so the
 * same client compares equal whichever way it arrived. Unsupported input returns false and leaves
 * the address cleared.
 */
#include "server/system/accounts/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace trelun {
namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

void SetIpv4(uint32_t value, ClientAddress* address) {
  *address = ClientAddress{};
  address->is_ipv4 = true;
  address->ipv4 = value;
  std::memcpy(address->bytes, kMappedPrefix, sizeof kMappedPrefix);
  // Highest byte first: 0x01020304 fills bytes 12 to 15 with 1, 2, 3, 4.
  for (int i = 0; i < 4; ++i) address->bytes[12 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  FormatIpv4(value, address->text, sizeof address->text);
}

void SetIpv6(const in6_addr& raw, ClientAddress* address) {
  // An IPv4 client on a dual-stack socket arrives in mapped form; unwrapping it here makes it
  // count as IPv4 everywhere after.
  if (std::memcmp(raw.s6_addr, kMappedPrefix, sizeof kMappedPrefix) == 0) {
    const uint8_t* b = raw.s6_addr + 12;
    SetIpv4(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3], address);
    return;
  }
  *address = ClientAddress{};
  std::memcpy(address->bytes, raw.s6_addr, 16);
  inet_ntop(AF_INET6, &raw, address->text, sizeof address->text);
}

}  // namespace

bool ClientAddress::IsLoopback() const {
  // Matches one exact value, not a whole range. Mapped loopback also takes this branch, since
  // SetIpv6 has already unwrapped it.
  if (is_ipv4) return ipv4 == kLoopbackIpv4;
  static constexpr uint8_t kIpv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(bytes, kIpv6Loopback, 16) == 0;
}

bool ClientAddressOf(const platform::HostAddress& peer, ClientAddress* address) {
  if (peer.family() == AF_INET) {
    SetIpv4(ntohl(reinterpret_cast<const sockaddr_in*>(&peer.storage)->sin_addr.s_addr), address);
    return true;
  }
  if (peer.family() == AF_INET6) {
    SetIpv6(reinterpret_cast<const sockaddr_in6*>(&peer.storage)->sin6_addr, address);
    return true;
  }
  *address = ClientAddress{};
  return false;
}

bool ClientAddressFromText(const char* text, ClientAddress* address) {
  in_addr v4{};
  if (inet_pton(AF_INET, text, &v4) == 1) {
    SetIpv4(ntohl(v4.s_addr), address);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text, &v6) == 1) {
    SetIpv6(v6, address);
    return true;
  }
  *address = ClientAddress{};
  return false;
}

}  // namespace trelun
