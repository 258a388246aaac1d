#include "server/sql/exec/text_result_encoder.h"

#include <atomic>

#include "core/common/result_codes.h"

namespace trelun::mysql {
namespace {

std::atomic<TextResultEncoder> registered{nullptr};

}  // namespace

void RegisterTextResultEncoder(TextResultEncoder encoder) { registered.store(encoder, std::memory_order_release); }

int32_t EncodeTextRows(const ResultSessionView& session, ResultPacketSink& sink, std::span<const ResultColumn> columns,
                       ResultRowSource& rows) {
  const TextResultEncoder encoder = registered.load(std::memory_order_acquire);
  if (encoder == nullptr) return kUnderDevelopment;
  return encoder(session, sink, columns, rows);
}

}  // namespace trelun::mysql
