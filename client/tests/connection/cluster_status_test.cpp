#include "client/connection/cluster_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/native_command_header.h"

namespace trelun::client {
namespace {

std::vector<uint8_t> Body(int32_t count, int entries) {
  formats::NativeClusterStatusHead head{};
  head.advised_ipv4 = 0x0A000001;
  head.advised_port = 3310;
  head.entry_count = count;
  head.answering_ipv4 = 0x0A000002;
  std::vector<uint8_t> body(reinterpret_cast<const uint8_t*>(&head), reinterpret_cast<const uint8_t*>(&head + 1));
  for (int i = 0; i < entries; ++i) {
    formats::NativeClusterStatusEntry entry{};
    entry.ipv4 = 0x0A000000u + static_cast<uint32_t>(i);
    entry.port = static_cast<uint16_t>(4000 + i);
    body.insert(body.end(), reinterpret_cast<const uint8_t*>(&entry), reinterpret_cast<const uint8_t*>(&entry + 1));
  }
  return body;
}

TEST(ClusterStatusBody, IsCheckedBeforeAnyMemberIsRead) {
  struct Case {
    const char* label;
    std::vector<uint8_t> body;
    bool accepted;
    int32_t kept;
  };
  std::vector<uint8_t> too_large = Body(1, 1);
  too_large.resize(4097);
  const Case cases[] = {
      {"one member", Body(1, 1), true, 1},
      {"twelve members keep ten", Body(12, 12), true, 10},
      {"room for more than the count", Body(1, 3), true, 1},
      {"count past the body", Body(2, 1), false, 0},
      {"negative count", Body(-1, 0), false, 0},
      {"empty", {}, false, 0},
      {"head cut short", std::vector<uint8_t>(13, 0), false, 0},
      {"larger than 4096 bytes", too_large, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClusterStatus status;
    ASSERT_EQ(ParseClusterStatus(c.body, &status), c.accepted);
    EXPECT_EQ(status.member_count, c.kept);
    if (c.kept == 10) {
      EXPECT_EQ(status.members[9].ipv4, 0x0A000009u);
      EXPECT_EQ(status.members[9].port, 4009);
      EXPECT_EQ(status.master_port, 3310);
      EXPECT_EQ(status.answering_ipv4, 0x0A000002u);
    }
  }
}

}  // namespace
}  // namespace trelun::client
