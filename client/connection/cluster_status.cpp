#include "client/connection/cluster_status.h"

#include <algorithm>
#include <cstring>

#include "formats/native_command_header.h"

namespace trelun::client {

bool ParseClusterStatus(std::span<const uint8_t> body, ClusterStatus* status) {
  using formats::NativeClusterStatusEntry;
  using formats::NativeClusterStatusHead;
  *status = ClusterStatus{};
  if (body.size() < sizeof(NativeClusterStatusHead) || body.size() > kClusterStatusBodyLimit) return false;
  NativeClusterStatusHead head;
  std::memcpy(&head, body.data(), sizeof head);
  const size_t room = (body.size() - sizeof head) / sizeof(NativeClusterStatusEntry);
  const int32_t count = head.entry_count;  // packed: read once into an aligned value
  if (count < 0 || static_cast<size_t>(count) > room) return false;
  status->master_ipv4 = head.advised_ipv4;
  status->master_port = head.advised_port;
  status->answering_ipv4 = head.answering_ipv4;
  const int32_t kept = std::min(count, kClusterMemberSlots);
  status->member_count = kept;
  for (int32_t i = 0; i < kept; ++i) {
    NativeClusterStatusEntry entry;
    std::memcpy(&entry, body.data() + sizeof head + static_cast<size_t>(i) * sizeof entry, sizeof entry);
    status->members[i].ipv4 = entry.ipv4;
    status->members[i].port = entry.port;
    status->members[i].session_count = entry.session_count;
  }
  return true;
}

}  // namespace trelun::client
