#include "formats/system_file_record_write.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"

namespace trelun {
namespace {

// Writes one piece of `data` at `offset` in a space of `allocated` bytes.
void WritePiece(uint8_t* block, int32_t offset, int32_t allocated, int32_t record_number,
                std::span<const uint8_t> data) {
  uint8_t* piece = block + offset;
  RecordPieceHead head{};
  std::memcpy(head.magic, kRecordPieceMagic, sizeof head.magic);
  head.record_number = record_number;
  head.allocated = allocated;
  head.data_length = static_cast<int32_t>(data.size());
  head.next_piece = 0;
  std::memcpy(piece, &head, sizeof head);
  if (!data.empty()) std::memcpy(piece + sizeof head, data.data(), data.size());
  std::memset(piece + sizeof head + data.size(), 0, allocated - sizeof head - data.size());
}

// Drops deleted database records from the end of the block.
void TrimDeletedTail(uint8_t* block, const RecordKind& kind) {
  BlockRecords records(block);
  int32_t count = records.count();
  while (count > 0 && IsRecordDeleted(kind, records.At(count - 1))) --count;
  LAYOUT_STORE(block, SystemBlockHead, record_count, count);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, records.RecordOffset(count));
}

}  // namespace

int32_t AddSystemRecord(const SystemFileImage& image, uint8_t* block, std::span<const uint8_t> fixed,
                        std::span<const uint8_t> variable, int64_t timestamp, AddedRecord* added) {
  *added = AddedRecord{};
  if (int32_t rc = CheckBlockHead(block); rc != kOk) return rc;
  const RecordKind& kind = RecordKindOf(LAYOUT_LOAD(block, SystemBlockHead, object_id));
  BlockRecords records(block);
  // Old-width blocks are widened by the start-up load before anyone writes.
  if (records.record_size() != kind.record_size) return kBlockStructureDamaged;
  if (fixed.size() != static_cast<size_t>(records.record_size())) return kBadArgument;
  if (variable.size() > static_cast<size_t>(kLargestSystemWrite)) return kAllocationSizeInvalid;
  if (!variable.empty() && kind.piece_offset_at < 0) return kBadArgument;
  bool has_piece = kind.slot || !variable.empty();
  int32_t length = static_cast<int32_t>(variable.size());
  if (SystemWriteSize(records.record_size(), length, has_piece) > BlockFreeSpace(block)) return kSystemFileNoSpace;

  int32_t number = records.count();
  if (kind.numbered) {
    number = LAYOUT_LOAD(block, SystemBlockHead, next_record_number);
    if (number < 0 || static_cast<uint32_t>(number) > kDataIDRecordMask) {
      LAYOUT_STORE(block, SystemBlockHead, full, uint8_t{1});
      return kSystemFileNoSpace;
    }
  }
  int32_t offset = records.RecordOffset(records.count());
  uint8_t* record = block + offset;
  std::memcpy(record, fixed.data(), fixed.size());
  if (kind.numbered) StoreUnaligned<int32_t>(record, 0, number);
  if (has_piece) {
    int32_t allocated = PieceAllocation(length);
    int32_t piece_offset = LAYOUT_LOAD(block, SystemBlockHead, variable_start) - allocated;
    WritePiece(block, piece_offset, allocated, number, variable);
    StoreUnaligned<int32_t>(record, kind.piece_offset_at, piece_offset);
    if (kind.slot) {
      LAYOUT_STORE(record, VariableRecordSlot, data_length, length);
      LAYOUT_STORE(record, VariableRecordSlot, last_change, timestamp);
    }
    LAYOUT_STORE(block, SystemBlockHead, variable_start, piece_offset);
  }
  if (kind.numbered) LAYOUT_STORE(block, SystemBlockHead, next_record_number, number + 1);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, offset + records.record_size());
  LAYOUT_STORE(block, SystemBlockHead, record_count, records.count() + 1);
  StampBlockChange(image, block, timestamp);
  *added = AddedRecord{records.count(), number, offset};
  return kOk;
}

int32_t DeleteSystemRecord(const SystemFileImage& image, uint8_t* block, int32_t position, int64_t timestamp) {
  if (int32_t rc = CheckBlockHead(block); rc != kOk) return rc;
  BlockRecords records(block);
  if (position < 0 || position >= records.count()) return kDataIdRecordNotFound;
  OBJECTID kind_id = LAYOUT_LOAD(block, SystemBlockHead, object_id);
  const RecordKind& kind = RecordKindOf(kind_id);
  if (records.record_size() != kind.record_size) return kBlockStructureDamaged;
  uint8_t* record = records.At(position);
  if (kind.deleted_flag_at >= 0) record[kind.deleted_flag_at] = 1;
  bool release_data = kind.deleted_flag_at < 0 || kind.compaction == Compaction::kVariableRecords;
  if (kind.piece_offset_at >= 0 && release_data) StoreUnaligned<int32_t>(record, kind.piece_offset_at, 0);
  if (kind_id == system_kind::kDatabases && position == records.count() - 1) TrimDeletedTail(block, kind);
  StampBlockChange(image, block, timestamp);
  return kOk;
}

}  // namespace trelun
