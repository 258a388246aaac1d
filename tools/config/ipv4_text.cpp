#include "tools/config/ipv4_text.h"

#include <netinet/in.h>

#include <vector>

#include "platform/host_address.h"

namespace trelun {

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
