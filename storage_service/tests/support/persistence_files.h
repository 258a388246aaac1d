#pragma once
// Files of a small instance for the persistence tests, built with the
// format libraries' own writers: a system file whose file records name the
// data files, and memory data files with one table object, one row block
// and rows in it. Rows are set up as the server lays them out (slot, one
// data piece at the block's end) so that the save can be checked row by
// row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_init.h"
#include "formats/rollback_zone.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "formats/system_file.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_mapping.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "storage_service/tests/support/persistence_rows.h"

namespace trelun::storage_service::testing {

inline constexpr uint16_t kDatabaseId = 0x5a5a;
inline constexpr int32_t kTestObjectId = 7;
// Header, directory, one map page with its shadow, room for a few blocks.
inline constexpr int64_t kTestDataFileSize = 0x40000 + 2 * 0x40000 + 8 * kTestBlockSize;

struct FileRecordSpec {
  uint8_t number = 0;
  uint8_t type = 2;
  std::string path;
  std::string mapping_name;
  int64_t size = 0;
  uint8_t command = 0;
  uint8_t deleted = 0;
};

inline std::vector<uint8_t> FileRecordBytes(const FileRecordSpec& spec) {
  std::vector<uint8_t> record(sizeof(QuoltFileRecord), 0);
  uint8_t* r = record.data();
  LAYOUT_STORE(r, QuoltFileRecord, file_number, spec.number);
  LAYOUT_STORE(r, QuoltFileRecord, file_type, spec.type);
  LAYOUT_STORE(r, QuoltFileRecord, file_command, spec.command);
  LAYOUT_STORE(r, QuoltFileRecord, deleted, spec.deleted);
  std::memcpy(r + offsetof(QuoltFileRecord, path), spec.path.data(), std::min<size_t>(spec.path.size(), 255));
  std::memcpy(r + offsetof(QuoltFileRecord, tablespace), spec.mapping_name.data(),
              std::min<size_t>(spec.mapping_name.size(), 63));
  LAYOUT_STORE(r, QuoltFileRecord, file_size, spec.size);
  LAYOUT_STORE(r, QuoltFileRecord, max_objects, kTestDirectoryCapacity);
  return record;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A system file of `blocks` record blocks with one block of file records
// (the system file's own first). `record_size` other than 348 makes a
// damaged registry.
inline std::vector<uint8_t> SystemFileBytes(const std::string& database_folder, const std::vector<FileRecordSpec>& files,
                                            int32_t blocks = 4) {
  const int64_t size = kSystemFirstBlockOffset + int64_t{blocks} * kSystemBlockSize;
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  const SystemFileImage image(bytes.data(), bytes.size());
  WriteSystemFileGeometry(image, size, kFileStamp);
  LAYOUT_STORE(image.header(), SystemFileHeader, database_id, kDatabaseId);
  EXPECT_EQ(WriteDatabasePath(image, database_folder, kFileStamp), 0);
  SystemBlockRef block;
  EXPECT_EQ(AllocateSystemBlock(image, system_kind::kFiles, sizeof(QuoltFileRecord), kFileStamp, &block), 0);
  FileRecordSpec system;
  system.number = 1;
  system.type = 1;
  std::vector<FileRecordSpec> all{system};
  all.insert(all.end(), files.begin(), files.end());
  for (const FileRecordSpec& spec : all) {
    AddedRecord added;
    EXPECT_EQ(AddSystemRecord(image, block.data, FileRecordBytes(spec), {}, kFileStamp, &added), 0);
  }
  // Everything is on disk: nothing is dirty.
  LAYOUT_STORE(block.data, SystemBlockHead, dirty, uint8_t{0});
  LAYOUT_STORE(image.header(), SystemFileHeader, changed, uint8_t{0});
  LAYOUT_STORE(image.header(), SystemFileHeader, persistence_timestamp, kFileStamp);
  LAYOUT_STORE(image.header(), SystemFileHeader, checkpoint_timestamp, kFileStamp);
  return bytes;
}

// The first record block of the system file's file records.
inline uint8_t* FileRecordBlock(uint8_t* system_image) {
  const int64_t head = LAYOUT_LOAD(system_image + ObjectMapEntryOffset(system_kind::kFiles), ObjectMapEntry, free_chain);
  return system_image + LAYOUT_LOAD(system_image + head, SystemMapEntry, block_offset);
}

// The record of a file number in the system-file image, or null.
inline uint8_t* FileRecord(uint8_t* system_image, uint8_t number) {
  uint8_t* block = FileRecordBlock(system_image);
  const int32_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* record = block + kBlockRecordsOffset + i * int64_t{sizeof(QuoltFileRecord)};
    if (LAYOUT_LOAD(record, QuoltFileRecord, file_number) == number) return record;
  }
  return nullptr;
}

// A memory data file with one object whose empty-block chain holds one row
// block with the given rows (slot 1, 2, ...), all saved at kFileStamp.
inline std::vector<uint8_t> DataFileBytes(uint8_t number, const std::vector<std::string>& rows,
                                          int64_t size = kTestDataFileSize) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  uint8_t* h = bytes.data();
  LAYOUT_STORE(h, MemoryFileHeader, directory_capacity, kTestDirectoryCapacity);
  LAYOUT_STORE(h, MemoryFileHeader, file_size, size);
  InitMemoryFileImage(MemoryImage{h, bytes.size()}, kFileStamp);
  LAYOUT_STORE(h, MemoryFileHeader, file_number, number);
  LAYOUT_STORE(h, MemoryFileHeader, database_id, kDatabaseId);
  const int64_t page = LAYOUT_LOAD(h, MemoryFileHeader, first_map_page);
  const int64_t block_offset = TestBlockOffset();
  uint8_t* block = h + block_offset;
  InitBlockHeader(block, 1, kTestBlockSize, number, kFileStamp);
  InitRowBlock(block, kTestObjectId);
  LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{0});
  for (size_t i = 0; i < rows.size(); ++i) PutRow(block, static_cast<uint16_t>(i + 1), rows[i], kFileStamp);
  const int64_t entry = MapEntryOffset(page, 0);
  LAYOUT_STORE(h + entry, BlockMapEntry, block_number, 1);
  LAYOUT_STORE(h + entry, BlockMapEntry, block_offset, block_offset);
  LAYOUT_STORE(h + entry, BlockMapEntry, next, int64_t{0});
  LAYOUT_STORE(h + page, BlockMapPageHead, used_entries, 1);
  std::memcpy(h + page + kMapPageSize, h + page, kMapPageSize);
  LAYOUT_STORE(h, MemoryFileHeader, allocation_mark, block_offset + kTestBlockSize);
  LAYOUT_STORE(h, MemoryFileHeader, next_block_number, 2);
  LAYOUT_STORE(h, MemoryFileHeader, block_count, 1);
  LAYOUT_STORE(h, MemoryFileHeader, object_count, 1);
  uint8_t* directory = h + DirectoryEntryOffset(0);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, object_id, kTestObjectId);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, empty_chain, entry);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, newest_change, kFileStamp);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, save_stamp, kFileStamp);
  return bytes;
}

// The server's copy of a data file's head for a save (header and
// directory, its changed flags cleared in the live image, each map page's
// live half onto its shadow half).
inline int32_t CopyHeadForSave(uint8_t* image, std::span<std::byte> area) {
  const int32_t data_start = LAYOUT_LOAD(image, MemoryFileHeader, data_start);
  if (area.size() < static_cast<size_t>(data_start)) return 1612;
  LAYOUT_STORE(image, MemoryFileHeader, changed, uint8_t{0});
  std::memcpy(area.data(), image, static_cast<size_t>(data_start));
  for (int32_t i = 0; i < kTestDirectoryCapacity; ++i) {
    LAYOUT_STORE(image + DirectoryEntryOffset(i), ObjectDirectoryEntry, changed, uint8_t{0});
  }
  const int64_t page = LAYOUT_LOAD(image, MemoryFileHeader, first_map_page);
  std::memcpy(image + page + kMapPageSize, image + page, kMapPageSize);
  return 0;
}

// A row image in a rollback zone: the version of a row before the change
// at `saving_stamp`, made at `version_stamp`; its rollback id.
inline int64_t PutRollbackImage(uint8_t* zone, uint32_t offset, const std::string& row, int64_t version_stamp,
                                int16_t check, int64_t older = 0) {
  uint8_t* image = zone + offset;
  std::memcpy(image, kRollbackImageTag, 4);
  const uint32_t length = row.empty() ? 0 : static_cast<uint32_t>(kRowVersionHeaderSize + row.size());
  LAYOUT_STORE(image, RollbackImageHead, DataLength, length);
  LAYOUT_STORE(image, RollbackImageHead, OlderRollbackId, older);
  LAYOUT_STORE(image, RollbackImageHead, VersionStamp, version_stamp);
  LAYOUT_STORE(image, RollbackImageHead, CheckValue, static_cast<uint16_t>(check));
  if (!row.empty()) {
    uint8_t* data = image + kRollbackImageHeadSize;
    std::memcpy(data, kRowVersionTag, 4);
    LAYOUT_STORE(data, RowVersionHeader, Capacity, static_cast<int32_t>(row.size()));
    LAYOUT_STORE(data, RowVersionHeader, Length, static_cast<int32_t>(row.size()));
    std::memcpy(data + kRowVersionHeaderSize, row.data(), row.size());
  }
  return MakeRollbackId(1, offset);
}

}  // namespace trelun::storage_service::testing
