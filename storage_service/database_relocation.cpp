/*
 * Rewrites the recorded database folder in an in-memory system-file image and then writes the
 * changed parts to disk. PlanMoves first works out all new paths without changing anything, so a
 * path that is too long is found while image and file are still intact. RelocateDatabaseFolder
 * then updates the records, writes their blocks, and updates and writes the header last.
 */
#include "storage_service/database_relocation.h"

#include <vector>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_walk.h"
#include "storage_service/storage_file_io.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "CorrectDBFileData";
constexpr size_t kLongestPath = sizeof(QuoltFileRecord::path) - 1;

// The record pointer leads into the image itself, so the image must stay in place until the move
// has been applied.
struct Move {
  uint8_t* record;
  std::string path;
};

// The records to move and the blocks that hold them; false when a moved
// path does not fit.
bool PlanMoves(const SystemFileImage& image, std::string_view old_folder, const std::string& new_folder,
               std::vector<Move>* moves, std::vector<SystemBlockRef>* blocks) {
  KindBlockWalk walk(image, system_kind::kFiles);
  SystemBlockRef block;
  int32_t rc;
  // The walk ends in two ways: a null block with result 0 is the normal end, a nonzero result is
  // an error, and the return below tells them apart.
  while ((rc = walk.Next(&block)) == 0 && block.data != nullptr) {
    BlockRecords records(block.data);
    bool touched = false;
    for (int32_t i = 0; i < records.count(); ++i) {
      uint8_t* record = records.At(i);
      if (LAYOUT_LOAD(record, QuoltFileRecord, deleted) == 1 ||
          LAYOUT_LOAD(record, QuoltFileRecord, file_number) == kSystemFileNumber) {
        continue;
      }
      const std::string_view path = ReadFileRecordPath(record);
      if (!path.starts_with(old_folder)) continue;
      // Only the leading folder is exchanged: with "/old" and "/new", "/old/t1.dat" becomes
      // "/new/t1.dat".
      std::string moved = new_folder + std::string(path.substr(old_folder.size()));
      if (moved.size() > kLongestPath) {
        Trace(kLogName, kLogRelocatedFilePathDoesNotFit,
              LAYOUT_LOAD(record, QuoltFileRecord, file_number), moved.c_str());
        return false;
      }
      moves->push_back({record, std::move(moved)});
      touched = true;
    }
    // Listed once per block, however many of its records move, so each block is written a single
    // time.
    if (touched) blocks->push_back(block);
  }
  return rc == 0;
}

int32_t WriteRange(platform::File& file, const uint8_t* base, int64_t offset, size_t size) {
  const int64_t written = WriteFileBytes(file, static_cast<uint64_t>(offset), base + offset, size);
  // A short write counts as a failure, just like an error.
  if (written == static_cast<int64_t>(size)) return 0;
  Trace(kLogName, kLogFailedWritePhysicalFile,
        file.path().c_str(), static_cast<long long>(offset), static_cast<int>(size));
  return -1;
}

}  // namespace

int32_t RelocateDatabaseFolder(const SystemFileImage& image, platform::File& file, const std::string& new_folder) {
  const std::string old_folder(ReadDatabasePath(image));
  if (new_folder.empty() || old_folder.empty() || new_folder == old_folder) return 0;
  if (new_folder.size() >= sizeof(SystemFileHeader::database_path)) return -1;
  std::vector<Move> moves;
  std::vector<SystemBlockRef> blocks;
  if (!PlanMoves(image, old_folder, new_folder, &moves, &blocks)) return -1;
  for (const Move& move : moves) {
    if (WriteFileRecordPath(move.record, move.path) != 0) return -1;
  }
  for (const SystemBlockRef& block : blocks) {
    if (WriteRange(file, image.base(), block.offset, kSystemBlockSize) != 0) return -1;
  }
  // The recorded path decides whether there is work, so it changes last: if a block write fails,
  // the old folder is still recorded and a later call tries again.
  if (WriteDatabasePath(image, new_folder, LAYOUT_LOAD(image.header(), SystemFileHeader, last_change)) != 0 ||
      WriteRange(file, image.base(), 0, kSystemHeaderSize) != 0 || FlushFileHandle(file) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace trelun::storage_service
