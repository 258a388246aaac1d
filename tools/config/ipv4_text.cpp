#include "tools/config/ipv4_text.h"

#include <netinet/in.h>

#include <vector>

#include "platform/host_address.h"

namespace trelun {

bool ParseIpv4(std::string_view text, uint32_t* host_order) {
  uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint32_t octet = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      octet = octet * 10 + static_cast<uint32_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || octet > 255) return false;
    text.remove_prefix(digits);
    value = (value << 8) | octet;
  }
  if (!text.empty()) return false;
  *host_order = value;
  return true;
}

std::string LocalIpv4Text() {
  std::vector<platform::HostAddress> addresses;
  if (platform::ResolveHost(platform::LocalHostName(), 0, false, &addresses) == platform::SocketStatus::kOk) {
    for (const platform::HostAddress& address : addresses) {
      if (address.family() == AF_INET) return address.NumericHost();
    }
  }
  return "255.255.255.255";
}

}  // namespace trelun
