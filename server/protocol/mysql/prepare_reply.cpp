#include "server/protocol/mysql/prepare_reply.h"

#include "core/common/result_codes.h"

namespace trelun::mysql {

int32_t WritePrepareReply(CProtocolBson& writer, const PrepareReply& reply) {
  ResultPacketBuffer& out = writer.output();
  const auto columns = static_cast<uint16_t>(reply.columns.size());
  const uint8_t ok[12] = {0x00,
                          static_cast<uint8_t>(reply.statement_id),
                          static_cast<uint8_t>(reply.statement_id >> 8),
                          static_cast<uint8_t>(reply.statement_id >> 16),
                          static_cast<uint8_t>(reply.statement_id >> 24),
                          static_cast<uint8_t>(columns),
                          static_cast<uint8_t>(columns >> 8),
                          static_cast<uint8_t>(reply.parameters),
                          static_cast<uint8_t>(reply.parameters >> 8),
                          0x00,
                          0x00,
                          0x00};
  int32_t code = out.BeginPacket();
  if (code == kOk) code = out.Append(ok, sizeof ok);
  if (code != kOk) return code;
  out.EndPacket();
  ColumnDefinition parameter;
  parameter.name = "?";
  parameter.flags = kFlagBinary;
  for (uint16_t k = 0; k < reply.parameters && code == kOk; ++k) code = writer.WriteColumnDefinition(parameter);
  if (code == kOk && reply.parameters > 0 && !writer.deprecate_eof()) code = writer.WriteEof(0, reply.status, false);
  for (const ColumnDefinition& column : reply.columns) {
    if (code == kOk) code = writer.WriteColumnDefinition(column);
  }
  if (code == kOk && columns > 0 && !writer.deprecate_eof()) code = writer.WriteEof(0, reply.status, false);
  return code;
}

}  // namespace trelun::mysql
