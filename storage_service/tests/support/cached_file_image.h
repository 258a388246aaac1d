#pragma once
// A cached block file as it lies on disk after a clean stop, built
// directly: its header, one Map block at 16384 and its blocks in order
// from 32768, each block's bytes derived from (file, number, seed) so that
// another process can make the same ones. Map entries that name no block
// on disk (placed beyond the used end) let a test set the sizes the
// preload counts.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/row_block.h"
#include "storage_service/cache/cached_file_blocks.h"

namespace trelun::storage_service::testing {

struct ImageBlock {
  uint32_t number = 0;
  uint8_t preload_class = 0;
  bool in_use = true;
  int32_t size = 16384;
};

// Map entries that the walk never reaches: counted, never read.
struct ImageEntry {
  uint32_t number = 0;
  int32_t size = 16384;
  bool in_use = true;
};

// The bytes of a row block: its header, then a pattern.
inline void FillBlock(std::byte* block, uint8_t file, uint32_t number, int32_t size, uint8_t preload_class,
                      uint32_t seed) {
  for (int32_t i = 0; i < size; ++i) {
    block[i] = static_cast<std::byte>((i * 31 + number * 7 + file * 13 + seed * 101) & 0xFF);
  }
  std::memcpy(block, kRowBlockTag, 4);
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockNumber, number);
  BYTE_LAYOUT_STORE(block, BlockHeader, ChangeStamp, int64_t{1000} + number + seed);
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockLockOwner, int64_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockSize, size);
  BYTE_LAYOUT_STORE(block, BlockHeader, BlockLockMode, uint8_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, FileNumber, file);
  BYTE_LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, ShareLockCount, uint8_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, PreloadClass, preload_class);
  BYTE_LAYOUT_STORE(block, BlockHeader, FlushCounter, uint8_t{0});
  BYTE_LAYOUT_STORE(block, BlockHeader, FlushQueued, uint8_t{0});
}

struct CachedFileImage {
  std::vector<std::byte> bytes;  // up to the used end; the rest is zero
  int64_t file_size = 0;
  std::vector<int64_t> positions;  // of the blocks, in order
};

inline CachedFileImage BuildCachedFileImage(const formats::CachedFileKind& kind, uint8_t file, int64_t file_size,
                                            const std::vector<ImageBlock>& blocks,
                                            const std::vector<ImageEntry>& unplaced = {}, uint32_t seed = 0) {
  CachedFileImage image;
  int64_t used = 2 * formats::kCachedFileUnit;
  for (const ImageBlock& block : blocks) used += block.size;
  image.bytes.assign(static_cast<size_t>(used), std::byte{0});
  image.file_size = file_size;
  NewCachedFile description;
  description.kind = &kind;
  description.file_number = file;
  description.max_objects = 10;
  description.file_size = file_size;
  description.stamp = 500;
  std::vector<std::byte> first(static_cast<size_t>(formats::FirstBlocksSize(0)));
  BuildFirstBlocks(description, 0, first);
  std::memcpy(image.bytes.data(), first.data(), first.size());
  std::byte* header = image.bytes.data();
  std::byte* map = header + formats::kCachedFileUnit;
  int64_t at = 2 * formats::kCachedFileUnit;
  int32_t index = 0;
  auto add_entry = [&](uint32_t number, int32_t size, bool in_use, int64_t position) {
    formats::MapEntry entry{number, size, 0, in_use ? 1u : 0u, position};
    std::memcpy(map + sizeof(formats::FileMapBlock) + index * sizeof entry, &entry, sizeof entry);
    ++index;
  };
  for (const ImageBlock& block : blocks) {
    FillBlock(header + at, file, block.number, block.size, block.preload_class, seed);
    add_entry(block.number, block.size, block.in_use, at);
    image.positions.push_back(at);
    at += block.size;
  }
  const int64_t used_end = at;
  for (const ImageEntry& entry : unplaced) {
    add_entry(entry.number, entry.size, entry.in_use, file_size);
  }
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, UsedEntries, index);
  BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, UsedEnd, used_end);
  BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, BlockCount, index);
  BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, NextBlockNumber, index + 1);
  return image;
}

// The rest of the file up to its size is a hole: large files cost nothing.
inline void WriteImage(const std::string& path, const CachedFileImage& image) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  }
  std::filesystem::resize_file(path, static_cast<uintmax_t>(image.file_size));
}

inline std::vector<std::byte> ReadFileBytes(const std::string& path, int64_t offset, int64_t size) {
  std::vector<std::byte> bytes(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size) bytes.clear();
  return bytes;
}

}  // namespace trelun::storage_service::testing
