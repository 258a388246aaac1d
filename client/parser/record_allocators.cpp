#include "client/parser/record_allocators.h"

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun::client {

int32_t AllocClientBytes(CBaseBson& document, uint32_t size, uint8_t*& pointer, uint32_t& handle) {
  pointer = nullptr;
  handle = 0;
  if (size == 0) return kOk;
  // A frozen document would take the record into a temp section; the
  // client's documents are never frozen, so a full one answers kOutOfMemory here.
  if (document.IsFrozen()) return kOutOfMemory;
  return AllocRecord(document, size, pointer, handle) == kOk ? kOk : kOutOfMemory;
}

int32_t AllocClientRecord(CBaseBson& document, ClientRecord record, uint8_t*& pointer, uint32_t& handle) {
  return AllocClientBytes(document, static_cast<uint32_t>(record), pointer, handle);
}

}  // namespace trelun::client
