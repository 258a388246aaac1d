#pragma once
// The body of a cluster status reply as the client reads it: which node to
// use (the master), which node answered, and up to ten members.
#include <cstddef>
#include <cstdint>
#include <span>

namespace trelun::client {

// A body larger than this is refused before anything is allocated.
inline constexpr size_t kClusterStatusBodyLimit = 4096;
// Members kept; later ones in a reply are ignored.
inline constexpr int32_t kClusterMemberSlots = 10;

struct ClusterMember {
  uint32_t ipv4 = 0;  // host order, as the reply gives it
  uint16_t port = 0;
  uint32_t session_count = 0;
};

struct ClusterStatus {
  uint32_t master_ipv4 = 0;
  uint16_t master_port = 0;
  uint32_t answering_ipv4 = 0;
  int32_t member_count = 0;  // members kept: at most kClusterMemberSlots
  ClusterMember members[kClusterMemberSlots];
};

// Reads a reply body: false when it is empty, too large, or its member
// count is negative or does not fit it.
bool ParseClusterStatus(std::span<const uint8_t> body, ClusterStatus* status);

}  // namespace trelun::client
