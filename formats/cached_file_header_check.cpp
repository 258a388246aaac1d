#include "formats/cached_file_header_check.h"

#include <cstdint>
#include <cstring>

#include "formats/byte_layout_field.h"

namespace trelun::formats {
namespace {

constexpr int64_t kUnit = kCachedFileUnit;

bool Refuse(CachedHeaderRefusal* refusal, const char* field, int64_t value, int64_t bound) {
  if (refusal != nullptr) *refusal = CachedHeaderRefusal{field, value, bound};
  return false;
}

}  // namespace

void AddMapBlockFacts(const std::byte* map, int64_t position, CachedMapFacts* facts) {
  ++facts->map_blocks;
  if (position + kUnit > facts->furthest_end) facts->furthest_end = position + kUnit;
  int32_t used = BYTE_LAYOUT_LOAD(map, FileMapBlock, UsedEntries);
  used = used < 0 ? 0 : used > kMapEntriesPerBlock ? kMapEntriesPerBlock : used;
  for (int32_t k = 0; k < used; ++k) {
    MapEntry entry;
    std::memcpy(&entry, map + kMapEntriesOffset + static_cast<size_t>(k) * sizeof(MapEntry), sizeof entry);
    if (entry.BlockNumber == 0) continue;
    if (entry.BlockNumber > facts->highest_block_number) facts->highest_block_number = entry.BlockNumber;
    const int64_t end = entry.FilePosition + entry.Size;
    if (entry.Size > 0 && entry.FilePosition >= 0 && end <= facts->file_size && end > facts->furthest_end) {
      facts->furthest_end = end;
    }
  }
}

bool CheckCachedFileHeader(const std::byte* header, const CachedFileKind& kind, int64_t file_size,
                           const CachedMapFacts& maps, CachedHeaderRefusal* refusal) {
  if (std::memcmp(header, kind.header_tag, 4) != 0) {
    int32_t tag = 0;
    std::memcpy(&tag, header, sizeof tag);
    return Refuse(refusal, "Tag", tag, 0);
  }
  const struct {
    const char* field;
    int64_t value;
    int64_t wanted;
  } kFixed[] = {
      {"FileType", BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileType), static_cast<int64_t>(kind.type)},
      {"BlockSize", BYTE_LAYOUT_LOAD(header, CachedFileHeader, BlockSize), kUnit},
      {"MapEntrySize", BYTE_LAYOUT_LOAD(header, CachedFileHeader, MapEntrySize), kCachedMapEntrySize},
      {"MapBlockSize", BYTE_LAYOUT_LOAD(header, CachedFileHeader, MapBlockSize), kUnit},
      {"EntriesPerMapBlock", BYTE_LAYOUT_LOAD(header, CachedFileHeader, EntriesPerMapBlock), kMapEntriesPerBlock},
  };
  for (const auto& fixed : kFixed) {
    if (fixed.value != fixed.wanted) return Refuse(refusal, fixed.field, fixed.value, fixed.wanted);
  }
  // A growth writes the file's new units before the header that counts
  // them: a kill between the two leaves a header smaller than the file,
  // never larger.
  const int64_t header_size = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FileSize);
  if (header_size > file_size || header_size % kUnit != 0 || header_size < 2 * kUnit) {
    return Refuse(refusal, "FileSize", header_size, file_size);
  }
  const int64_t first_map = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstMapPosition);
  if (first_map < kUnit || first_map % kUnit != 0 || first_map + kUnit > file_size) {
    return Refuse(refusal, "FirstMapPosition", first_map, file_size);
  }
  const int64_t first_extension = BYTE_LAYOUT_LOAD(header, CachedFileHeader, FirstExtensionPosition);
  if (first_extension != 0 &&
      (first_extension % kUnit != 0 || first_extension < kUnit || first_extension + kUnit > file_size)) {
    return Refuse(refusal, "FirstExtensionPosition", first_extension, file_size);
  }
  const int64_t initial_mark = BYTE_LAYOUT_LOAD(header, CachedFileHeader, InitialMark);
  if (initial_mark < first_map + kUnit || initial_mark > file_size) {
    return Refuse(refusal, "InitialMark", initial_mark, first_map + kUnit);
  }
  const int64_t used_end = BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd);
  const int64_t placed = maps.furthest_end > initial_mark ? maps.furthest_end : initial_mark;
  if (used_end < placed || used_end > file_size) return Refuse(refusal, "UsedEnd", used_end, placed);
  const int64_t next_number = BYTE_LAYOUT_LOAD(header, CachedFileHeader, NextBlockNumber);
  if (next_number < 1 || next_number <= static_cast<int64_t>(maps.highest_block_number)) {
    return Refuse(refusal, "NextBlockNumber", next_number, int64_t{maps.highest_block_number} + 1);
  }
  const int64_t capacity = BYTE_LAYOUT_LOAD(header, CachedFileHeader, DirectoryCapacity);
  if (capacity != 0 && capacity != kind.header_capacity) {
    return Refuse(refusal, "DirectoryCapacity", capacity, kind.header_capacity);
  }
  return true;
}

bool RaiseLaggingCounters(std::byte* header, const CachedMapFacts& maps) {
  bool moved = false;
  const int64_t initial_mark = BYTE_LAYOUT_LOAD(header, CachedFileHeader, InitialMark);
  const int64_t placed = maps.furthest_end > initial_mark ? maps.furthest_end : initial_mark;
  if (BYTE_LAYOUT_LOAD(header, CachedFileHeader, UsedEnd) < placed && placed <= maps.file_size) {
    BYTE_LAYOUT_STORE(header, CachedFileHeader, UsedEnd, placed);
    moved = true;
  }
  const int64_t wanted = int64_t{maps.highest_block_number} + 1;
  if (BYTE_LAYOUT_LOAD(header, CachedFileHeader, NextBlockNumber) < wanted && wanted <= INT32_MAX) {
    BYTE_LAYOUT_STORE(header, CachedFileHeader, NextBlockNumber,
                      static_cast<decltype(CachedFileHeader::NextBlockNumber)>(wanted));
    moved = true;
  }
  return moved;
}

}  // namespace trelun::formats
