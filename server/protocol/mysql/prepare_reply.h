#pragma once
// COM_STMT_PREPARE_OK and the definitions behind it: the statement id, the
// column and parameter counts, one definition per parameter ("?", typed as
// MySQL types unbound parameters) and per result column, each list closed
// by an EOF unless the client set CLIENT_DEPRECATE_EOF.
#include <cstdint>
#include <span>

#include "server/protocol/mysql/protocol_bson.h"

namespace trelun::mysql {

struct PrepareReply {
  uint32_t statement_id = 0;
  uint16_t parameters = 0;
  std::span<const ColumnDefinition> columns;
  uint16_t status = 0;
};

[[nodiscard]] int32_t WritePrepareReply(CProtocolBson& writer, const PrepareReply& reply);

}  // namespace trelun::mysql
