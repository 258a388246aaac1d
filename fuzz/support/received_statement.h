#pragma once
// A write statement's serialised buffer as the redo log or a peer hands it
// over: the bytes copied, attached to an arena, and a context over them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/system/execute_context.h"

namespace trelun::fuzz {

struct ReceivedStatement {
  ReceivedStatement(const uint8_t* data, size_t size) : buffer(data, data + size) {}
  // False for input that is no statement buffer (too short, too long, or
  // refused by the arena).
  bool Attach(TableKindServices* services) {
    if (buffer.size() < sizeof(StatementHeadRecord) || buffer.size() > (1u << 20)) return false;
    if (arena.AttachRequestBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size())) != kOk) return false;
    context.arena = &arena;
    context.statement_head = reinterpret_cast<const StatementHeadRecord*>(buffer.data());
    context.services = services;
    return true;
  }
  std::vector<uint8_t> buffer;
  CServiceBson arena;
  CExecuteContext context;
};

}  // namespace trelun::fuzz
