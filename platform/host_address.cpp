/*
 * Converts between host names, socket addresses and numeric text, and asks the system for the
 * local name, a peer's address and the interface addresses. Addresses travel as a storage block
 * large enough for any family plus the length in use, and the family field decides how the block
 * is read. Lists allocated by the system are copied into vectors and freed before returning.
 */
#include "platform/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace trelun::platform {

std::string HostAddress::NumericHost() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
  } else if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text);
  }
  return text;
}

uint16_t HostAddress::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

SocketStatus ResolveHost(const std::string& host, uint16_t port, bool passive,
                         std::vector<HostAddress>* addresses) {
  addresses->clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  // A null name together with AI_PASSIVE is what makes the resolver return wildcard addresses.
  const char* name = host.empty() ? nullptr : host.c_str();
  if (name == nullptr && !passive) name = "localhost";
  int rc = getaddrinfo(name, service.c_str(), &hints, &found);
  // Only EAI_SYSTEM leaves its cause in errno; the other resolver codes are reported as a name not
  // found.
  if (rc != 0) return rc == EAI_SYSTEM ? SocketStatusOfErrno(errno) : SocketStatus::kNameNotFound;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    HostAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses->push_back(address);
  }
  freeaddrinfo(found);
  return addresses->empty() ? SocketStatus::kNameNotFound : SocketStatus::kOk;
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool PeerAddressOf(int fd, HostAddress* address) {
  *address = HostAddress{};
  // The length goes in as the room available and comes back as the size of the address, so it must
  // be set before the call.
  address->length = sizeof address->storage;
  if (getpeername(fd, address->get(), &address->length) != 0) {
    address->length = 0;
    return false;
  }
  return true;
}

std::vector<uint32_t> LocalIpv4Addresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address has a null pointer here, so that test must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace trelun::platform
