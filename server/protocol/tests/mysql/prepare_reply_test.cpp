// COM_STMT_PREPARE_OK and the definitions behind it, byte for byte: the
// counts in the first packet, one "?" definition per parameter, the column
// definitions, and the EOF after each list only for a client without
// CLIENT_DEPRECATE_EOF (and none after an empty list).
#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/prepare_reply.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/tests/mysql/result_rows_fixture.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::Packet;
using testing::Packets;

std::vector<Packet> Reply(uint32_t capabilities, uint16_t parameters, std::vector<ColumnDefinition> columns) {
  ResultSessionView session;
  session.capabilities = capabilities;
  uint8_t sequence = 1;
  ResultPacketBuffer buffer;
  CProtocolBson writer(session, &sequence, &buffer);
  PrepareReply reply;
  reply.statement_id = 0x01020304;
  reply.parameters = parameters;
  reply.columns = columns;
  reply.status = kStatusAutocommit;
  EXPECT_EQ(WritePrepareReply(writer, reply), kOk);
  const std::span<const uint8_t> bytes = writer.output().bytes();
  return Packets(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool IsEof(const Packet& packet) { return packet.payload.size() == 5 && packet.payload[0] == 0xFE; }

// The name of a definition packet: its fifth length-encoded string.
std::string NameOf(const Packet& packet) {
  size_t at = 0;
  for (int skip = 0; skip < 4; ++skip) at += 1 + packet.payload[at];
  return std::string(packet.payload.begin() + static_cast<ptrdiff_t>(at + 1),
                     packet.payload.begin() + static_cast<ptrdiff_t>(at + 1 + packet.payload[at]));
}

TEST(PrepareReply, CountsDefinitionsAndEofsByTheClientsCapabilities) {
  ColumnDefinition name_column;
  name_column.name = name_column.org_name = "NAME";
  struct Case {
    const char* what;
    uint32_t capabilities;
    uint16_t parameters;
    size_t columns;
    size_t packets;  // the OK, the definitions, the EOFs
  };
  const Case cases[] = {
      {"two parameters and a column, EOFs deprecated", kClientDeprecateEof, 2, 1, 4},
      {"two parameters and a column, with EOFs", 0, 2, 1, 6},
      {"no parameters, with EOFs", 0, 0, 1, 3},
      {"no columns, with EOFs", 0, 3, 0, 5},
      {"nothing at all", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Packet> packets =
        Reply(c.capabilities, c.parameters, std::vector<ColumnDefinition>(c.columns, name_column));
    ASSERT_EQ(packets.size(), c.packets);
    EXPECT_EQ(packets[0].payload,
              Bytes({0x00, 0x04, 0x03, 0x02, 0x01, static_cast<int>(c.columns), 0, c.parameters, 0, 0, 0, 0}));
    const bool eofs = (c.capabilities & kClientDeprecateEof) == 0;
    size_t at = 1;
    for (uint16_t k = 0; k < c.parameters; ++k, ++at) EXPECT_EQ(NameOf(packets[at]), "?") << k;
    if (c.parameters > 0 && eofs) {
      EXPECT_TRUE(IsEof(packets[at++]));
    }
    for (size_t k = 0; k < c.columns; ++k, ++at) EXPECT_EQ(NameOf(packets[at]), "NAME") << k;
    if (c.columns > 0 && eofs) {
      EXPECT_TRUE(IsEof(packets[at++]));
    }
    EXPECT_EQ(at, packets.size());
    // Sequence numbers follow on from the request's.
    for (size_t k = 0; k < packets.size(); ++k) EXPECT_EQ(packets[k].sequence, k + 1) << k;
  }
}

}  // namespace
}  // namespace trelun::mysql
