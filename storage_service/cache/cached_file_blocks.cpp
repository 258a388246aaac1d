#include "storage_service/cache/cached_file_blocks.h"

#include <cstring>

#include "formats/byte_layout_field.h"

namespace trelun::storage_service {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;
using formats::FileMapBlock;
using formats::kCachedFileUnit;

void BuildFirstBlocks(const NewCachedFile& file, int32_t extension_count, std::span<std::byte> blocks) {
  const int64_t size = formats::FirstBlocksSize(extension_count);
  std::memset(blocks.data(), 0, static_cast<size_t>(size));
  const formats::CachedFileKind& kind = *file.kind;
  std::byte* head = blocks.data();
  const auto unit = static_cast<int64_t>(kCachedFileUnit);
  std::memcpy(head, kind.header_tag, 4);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, NewestChange, file.stamp);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, FileNumber, file.file_number);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, FileType, static_cast<uint8_t>(kind.type));
  BYTE_LAYOUT_STORE(head, CachedFileHeader, DatabaseId, file.database_id);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, MaxObjectCount, file.max_objects);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, FileSize, file.file_size);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, BlockSize, kCachedFileUnit);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, MapEntrySize, formats::kCachedMapEntrySize);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, MapBlockSize, kCachedFileUnit);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, FirstMapPosition, static_cast<int32_t>(unit * (extension_count + 1)));
  BYTE_LAYOUT_STORE(head, CachedFileHeader, InitialMark, size);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, NextBlockNumber, 1);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, UsedEnd, size);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, EntriesPerMapBlock, formats::kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(head, CachedFileHeader, FirstExtensionPosition, extension_count > 0 ? unit : int64_t{0});
  BYTE_LAYOUT_STORE(head, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(kind.header_capacity));

  for (int32_t k = 1; k <= extension_count; ++k) {
    std::byte* extension = head + unit * k;
    std::memcpy(extension, kind.extension_tag, 4);
    BYTE_LAYOUT_STORE(extension, FileExtensionHeader, FileNumber, file.file_number);
    BYTE_LAYOUT_STORE(extension, FileExtensionHeader, FileType, static_cast<uint8_t>(kind.type));
    BYTE_LAYOUT_STORE(extension, FileExtensionHeader, Sequence, static_cast<uint8_t>(k));
    BYTE_LAYOUT_STORE(extension, FileExtensionHeader, DirectoryCapacity, static_cast<uint16_t>(kind.extension_capacity));
    BYTE_LAYOUT_STORE(extension, FileExtensionHeader, NextPosition, k < extension_count ? unit * (k + 1) : int64_t{0});
  }

  std::byte* map = head + unit * (extension_count + 1);
  std::memcpy(map, formats::kMapBlockTag, 4);
  BYTE_LAYOUT_STORE(map, FileMapBlock, Stamp, file.stamp);
  BYTE_LAYOUT_STORE(map, FileMapBlock, MapBlockNumber, 1);
}

std::string_view ProgressTextOfPath(std::string_view path) {
  return path.size() >= 125 ? path.substr(path.size() - 120) : path;
}

}  // namespace trelun::storage_service
