/*
 * Drops dead records from one block and closes the gaps they leave. CompactSystemBlock checks the
 * head and chooses the method by kind: fixed records slide down in place, while records with
 * variable data are measured, packed into the work buffer and copied back at the end. Damage met
 * while measuring or packing therefore returns before the block is touched. A fixed kind is
 * stamped even when no record was deleted, a variable kind only when it was rebuilt.
 */
#include "formats/system_file_compaction.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"

namespace trelun {
namespace {

// The two fields change together because CheckBlockHead demands that fixed_end equal
// kBlockRecordsOffset plus count times record size.
void SetRecordArea(uint8_t* block, int32_t count, int32_t fixed_end) {
  LAYOUT_STORE(block, SystemBlockHead, record_count, count);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, fixed_end);
}

// With records A, B, C, D and B deleted, C moves to slot 1 and D to slot 2, `kept` ends at 3 and
// slot 3 is zeroed. `kept` never passes `i`, so no record is overwritten before it has been read.
void CompactFixedRecords(uint8_t* block, const RecordKind& kind) {
  BlockRecords records(block);
  int32_t kept = 0;
  for (int32_t i = 0; i < records.count(); ++i) {
    if (IsRecordDeleted(kind, records.At(i))) continue;
    if (kept != i) std::memmove(records.At(kept), records.At(i), records.record_size());
    ++kept;
  }
  int32_t end = records.RecordOffset(kept);
  // Zeroes the slots given up at the end, up to the old record count, before that count is
  // lowered.
  std::memset(block + end, 0, records.RecordOffset(records.count()) - end);
  SetRecordArea(block, kept, end);
}

int32_t FirstPiece(const RecordKind& kind, const uint8_t* record) {
  return LoadUnaligned<int32_t>(record, kind.piece_offset_at);
}

// A slot whose first piece claims an impossible allocation is dropped.
bool SlotPieceUnusable(const uint8_t* block, int32_t first_piece) {
  // The upper bound leaves room for a whole piece head, so the two loads below stay inside the
  // block.
  if (first_piece < kBlockRecordsOffset || first_piece > kSystemBlockSize - int32_t{sizeof(RecordPieceHead)}) {
    return false;  // not readable at all: the chain check reports it
  }
  const uint8_t* piece = block + first_piece;
  int64_t allocated = LAYOUT_LOAD(piece, RecordPieceHead, allocated);
  int64_t length = LAYOUT_LOAD(piece, RecordPieceHead, data_length);
  // A piece with 100 bytes of data must claim at least 100 plus the size of its head. The sum is
  // made in 64 bits so that a damaged length cannot overflow it.
  return allocated <= 0 || allocated > kSystemBlockSize || allocated < length + int64_t{sizeof(RecordPieceHead)};
}

// A first piece offset of 0 marks a record without data, which is dropped. Measuring and packing
// both ask this function, so they agree on which records survive.
bool IsLiveRecord(const uint8_t* block, const RecordKind& kind, const uint8_t* record) {
  int32_t first = FirstPiece(kind, record);
  return first != 0 && !(kind.slot && SlotPieceUnusable(block, first));
}

// The bytes the block would use after compaction: the head, and every live
// record with all its pieces. 15 for a damaged chain.
int32_t MeasureLiveRecords(uint8_t* block, const RecordKind& kind, int64_t* used) {
  BlockRecords records(block);
  *used = kBlockRecordsOffset;
  for (int32_t i = 0; i < records.count(); ++i) {
    const uint8_t* record = records.At(i);
    if (!IsLiveRecord(block, kind, record)) continue;
    PieceChainSize size;
    if (int32_t rc = MeasurePieceChain(block, FirstPiece(kind, record), &size); rc != kOk) return rc;
    *used += records.record_size() + size.allocated;
  }
  return kOk;
}

// The compacted image being built in the work buffer: its record count and
// the ends of its two areas.
struct PackedArea {
  // Starts as an empty block: records are added upward from fixed_end, pieces downward from
  // variable_start, and the two must not cross.
  int32_t count = 0;
  int32_t fixed_end = kBlockRecordsOffset;
  int32_t variable_start = kSystemBlockSize;
};

// Appends one live record to the work image, its data merged into one piece.
int32_t PackOneRecord(const uint8_t* block, const RecordKind& kind, const uint8_t* record, int32_t record_size,
                      uint8_t* work, PackedArea* area) {
  int32_t first = FirstPiece(kind, record);
  PieceChainSize size;
  if (int32_t rc = MeasurePieceChain(block, first, &size); rc != kOk) return rc;
  // Checked before the length is narrowed to 32 bits.
  if (size.data > kSystemBlockSize) return kBlockStructureDamaged;
  int32_t length = static_cast<int32_t>(size.data);
  int32_t allocated = PieceAllocation(length);
  // With fixed_end 1000, a record of 100, variable_start 1500 and a piece of 450, the record would
  // end at 1100 and the piece start at 1050, so the block is refused.
  if (area->fixed_end + record_size > area->variable_start - allocated) return kBlockStructureDamaged;
  int32_t piece_offset = area->variable_start - allocated;

  uint8_t* new_record = work + area->fixed_end;
  std::memcpy(new_record, record, record_size);
  // The copied record still holds its piece offset in the old block, so it must be replaced.
  StoreUnaligned<int32_t>(new_record, kind.piece_offset_at, piece_offset);
  if (kind.slot) LAYOUT_STORE(new_record, VariableRecordSlot, data_length, length);

  uint8_t* piece = work + piece_offset;
  std::memcpy(piece, kRecordPieceMagic, sizeof kRecordPieceMagic);
  LAYOUT_STORE(piece, RecordPieceHead, record_number, LAYOUT_LOAD(block + first, RecordPieceHead, record_number));
  LAYOUT_STORE(piece, RecordPieceHead, allocated, allocated);
  LAYOUT_STORE(piece, RecordPieceHead, data_length, length);
  LAYOUT_STORE(piece, RecordPieceHead, next_piece, 0);
  int32_t copied = 0;
  if (int32_t rc = CopyRecordData(block, first, {piece + sizeof(RecordPieceHead), size_t(length)}, &copied);
      rc != kOk) {
    return kBlockStructureDamaged;
  }
  // The area moves on only once the record and its data are complete.
  area->fixed_end += record_size;
  area->variable_start = piece_offset;
  ++area->count;
  return kOk;
}

int32_t CompactVariableRecords(uint8_t* block, const RecordKind& kind, bool force,
                               std::span<uint8_t> work, bool* changed) {
  *changed = false;
  if (work.size() < static_cast<size_t>(kCompactionWorkSize)) return kOutOfMemory;
  int64_t used = 0;
  if (int32_t rc = MeasureLiveRecords(block, kind, &used); rc != kOk) return rc;
  // The sum falls short of 262144 by the bytes that dead records hold. At 260096 the gain is
  // exactly 2048 and the block is left alone; at 259000 it is 3144 and the block is rebuilt.
  if (!force && used + BlockFreeSpace(block) >= kSystemBlockSize - kCompactionLeastGain) return kOk;

  std::memset(work.data(), 0, kSystemBlockSize);
  BlockRecords records(block);
  PackedArea area;
  for (int32_t i = 0; i < records.count(); ++i) {
    const uint8_t* record = records.At(i);
    if (!IsLiveRecord(block, kind, record)) continue;
    if (int32_t rc = PackOneRecord(block, kind, record, records.record_size(), work.data(), &area); rc != kOk) {
      return rc;
    }
  }
  // The head stays in place (its dirty flag belongs to the saver); only the
  // body and the area fields are replaced.
  std::memcpy(block + kBlockRecordsOffset, work.data() + kBlockRecordsOffset, kSystemBlockSize - kBlockRecordsOffset);
  SetRecordArea(block, area.count, area.fixed_end);
  LAYOUT_STORE(block, SystemBlockHead, variable_start, area.variable_start);
  *changed = true;
  return kOk;
}

}  // namespace

int32_t CompactSystemBlock(const SystemFileImage& image, uint8_t* block, OBJECTID kind, int64_t timestamp,
                           bool force, std::span<uint8_t> work) {
  if (int32_t rc = CheckBlockHead(block); rc != kOk) return rc;
  const RecordKind& info = RecordKindOf(kind);
  if (info.compaction == Compaction::kNever || LAYOUT_LOAD(block, SystemBlockHead, object_id) != kind) return kOk;
  // The compaction steps through records and finds their piece offsets by the kind's layout, so a
  // block of another record size is refused.
  if (LAYOUT_LOAD(block, SystemBlockHead, record_size) != info.record_size) return kBlockStructureDamaged;
  if (info.compaction == Compaction::kFixedRecords) {
    CompactFixedRecords(block, info);
  } else {
    bool changed = false;
    // An unchanged block returns here with kOk and skips the stamp.
    if (int32_t rc = CompactVariableRecords(block, info, force, work, &changed); rc != kOk || !changed) {
      return rc;
    }
  }
  StampBlockChange(image, block, timestamp);
  return kOk;
}

}  // namespace trelun
