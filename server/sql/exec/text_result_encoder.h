#pragma once
// The rows of a result encoded as the text protocol sends them, for what
// writes a query's rows as a client would read them (SELECT ... INTO
// OUTFILE cuts the packets back into values). The encoder is the
// protocol's own result writer; the host registers it at start-up, and
// until then encoding answers kUnderDevelopment.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/sql/exec/result_columns.h"
#include "server/sql/exec/result_row_source.h"

namespace trelun::mysql {

// More columns than a result can describe.
inline constexpr size_t kMaxResultColumns = 65534;

// Where encoded packets go: the connection, or a test's capture.
class ResultPacketSink {
 public:
  [[nodiscard]] virtual bool SendPackets(std::span<const uint8_t> packets) = 0;

 protected:
  ~ResultPacketSink() = default;
};

using TextResultEncoder = int32_t (*)(const ResultSessionView& session, ResultPacketSink& sink,
                                       std::span<const ResultColumn> columns, ResultRowSource& rows);

void RegisterTextResultEncoder(TextResultEncoder encoder);

// The rows of `rows` (first to last) through the registered encoder, the
// packets numbered from 1, with no status flags in the closing packet.
[[nodiscard]] int32_t EncodeTextRows(const ResultSessionView& session, ResultPacketSink& sink,
                                     std::span<const ResultColumn> columns, ResultRowSource& rows);

}  // namespace trelun::mysql
