#include "formats/redo_log_header.h"

#include <algorithm>
#include <cstring>
#include <string>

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

std::string RedoLogHeaderFault(const RedoLogHeader& header, uint16_t database_id) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
  if (std::all_of(bytes, bytes + sizeof header, [](unsigned char byte) { return byte == 0; })) {
    return "its header is all zeros";
  }
  if (std::memcmp(header.signature, kRedoLogSignature, sizeof header.signature) != 0) {
    return "its header does not begin with the redo log signature";
  }
  if (header.database_id != database_id) {
    return "its header names database id " + std::to_string(header.database_id) + ", not this database's " +
           std::to_string(database_id);
  }
  if (header.version != kRedoLogVersion) {
    return "its header gives version " + std::to_string(header.version) + ", not " + std::to_string(kRedoLogVersion);
  }
  if (header.state > static_cast<uint8_t>(RedoGroupState::kArchived)) {
    return "its header gives an unknown state " + std::to_string(header.state);
  }
  if (header.size != 0 && header.size < kRedoLogHeaderSize) {
    return "its header gives a size of " + std::to_string(header.size) + " bytes, less than the header itself";
  }
  return "";
}

bool RedoLogHeaderUsable(const RedoLogHeader& header, uint16_t database_id) {
  return RedoLogHeaderFault(header, database_id).empty();
}

}  // namespace trelun::formats
