#pragma once
// The first blocks of a new cached block file, as NewFile writes them: the
// header, the extension headers its object count needs, and the first Map
// block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/cached_file.h"

namespace trelun::storage_service {

struct NewCachedFile {
  const formats::CachedFileKind* kind = nullptr;
  uint8_t file_number = 0;
  uint16_t database_id = 0;
  int32_t max_objects = 0;
  int64_t file_size = 0;
  int64_t stamp = 0;  // the newest-change stamp and the Map block's stamp
};

// Fills blocks (zeroed first) with FirstBlocksSize(n) bytes for the file's
// n extension headers; blocks must be at least that large.
void BuildFirstBlocks(const NewCachedFile& file, int32_t extension_count, std::span<std::byte> blocks);

// The progress text of a path: the path, or its last 120 characters when
// it has 125 or more.
std::string_view ProgressTextOfPath(std::string_view path);

}  // namespace trelun::storage_service
