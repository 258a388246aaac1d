#include "formats/redo_log_header.h"

#include <cstring>

namespace trelun::formats {

RedoLogHeader FreshRedoLogHeader(uint16_t database_id, uint64_t created) {
  RedoLogHeader header{};
  std::memcpy(header.signature, kRedoLogSignature, sizeof header.signature);
  header.database_id = database_id;
  header.version = kRedoLogVersion;
  header.state = static_cast<uint8_t>(RedoGroupState::kUnused);
  header.created = created;
  return header;
}

bool RedoLogHeaderUsable(const RedoLogHeader& header, uint16_t database_id) {
  return header.database_id == database_id && header.version == kRedoLogVersion;
}

}  // namespace trelun::formats
