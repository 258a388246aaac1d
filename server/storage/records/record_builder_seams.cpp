/*
 * Serves a record builder's buffer request straight from the arena's scratch buffer.
 */
#include "server/storage/records/record_builder_seams.h"

#include "core/session/service_bson.h"

namespace trelun {

int32_t ArenaRecordBuffers::GetRecordBuffer(uint32_t& size, uint8_t*& buffer) {
  return m_arena.GetScratchBuffer(size, buffer);
}

}  // namespace trelun
