/*
 * Turns a table's statistics into bytes and keeps them as one record of the system file: a slot
 * with number, length and stamp, and a chain of pieces in the same block that hold the bytes.
 * StoreTableStatistics finds the slot through the DataID in stats.record_id, tries to rewrite it,
 * and otherwise marks it deleted and writes a new record. These steps share one SchemaChange whose
 * Save comes last, and record_id changes only after that succeeds. MarkStatisticsDeleted adds its
 * deletion to the caller's SchemaChange and leaves the saving to the caller.
 */
#include "server/catalog/schema/statistics_records.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_image.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_results.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/statistics_data.h"
#include "server/catalog/schema/schema_change.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

constexpr int32_t kPieceHead = sizeof(RecordPieceHead);
constexpr int32_t kSlotSize = sizeof(VariableRecordSlot);

// `offset` is that of the piece's head from the start of the block, so its data begins kPieceHead
// bytes further on.
struct Piece {
  int32_t offset;
  int32_t room;  // data bytes it can take
};

// A piece holding `bytes` of data, head included.
std::vector<uint8_t> PieceBytes(uint32_t record_number, const uint8_t* bytes, int32_t length) {
  // The buffer has the full allocated size, and what head and data do not fill stays 0.
  const int32_t size = PieceAllocation(length);
  std::vector<uint8_t> piece(static_cast<size_t>(size), 0);
  RecordPieceHead head{};
  std::memcpy(head.magic, kRecordPieceMagic, sizeof head.magic);
  head.record_number = static_cast<int32_t>(record_number);
  head.allocated = size;
  head.data_length = length;
  std::memcpy(piece.data(), &head, sizeof head);
  if (length > 0) std::memcpy(piece.data() + kPieceHead, bytes, static_cast<size_t>(length));
  return piece;
}

// The pieces of a slot's chain, each checked by the cursor.
int32_t ChainPieces(const uint8_t* block, int32_t first, std::vector<Piece>* pieces) {
  PieceCursor cursor(block, first);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t rc;
  // The chain ends with kOk and null data; a broken piece ends the loop with its failure, which is
  // what the caller gets.
  while ((rc = cursor.Next(&data, &length)) == kOk && data != nullptr) {
    pieces->push_back({cursor.piece_offset(), cursor.piece_allocated() - kPieceHead});
  }
  return rc;
}

// Rewrites the data of the slot at `slot` in its own block. *fitted is
// false, with nothing written, when what the chain cannot take does not
// fit the block's free space.
int32_t RewriteInPlace(SchemaChange& change, uint8_t* block, uint8_t* slot, const std::vector<uint8_t>& data,
                       int64_t stamp, bool* fitted) {
  *fitted = false;
  const int32_t first = LAYOUT_LOAD(slot, VariableRecordSlot, first_piece);
  std::vector<Piece> pieces;
  if (int32_t rc = ChainPieces(block, first, &pieces); rc != kOk) return rc;
  // A chain without pieces leaves *fitted false, so the caller writes a new record.
  if (pieces.empty()) return kOk;
  int64_t room = 0;
  for (const Piece& piece : pieces) room += piece.room;
  const auto total = static_cast<int64_t>(data.size());
  // Pieces with room for 40 and 24 bytes and data of 100 give a room of 64 and a rest of 36; data
  // of 50 gives a rest of 0.
  const auto rest = static_cast<int32_t>(std::max<int64_t>(0, total - room));
  // Decided before the first Rewrite, because a false *fitted promises an untouched block.
  if (rest > 0 && BlockFreeSpace(block) <= PieceAllocation(rest)) return kOk;
  *fitted = true;
  int64_t written = 0;
  for (const Piece& piece : pieces) {
    // With rooms of 40 and 24, data of 50 is taken as 40 and 10, and data of 30 as 30 and 0.
    const auto take = static_cast<int32_t>(std::min<int64_t>(piece.room, total - written));
    uint8_t* head = block + piece.offset;
    if (take > 0) {
      if (int32_t rc = change.Rewrite(block, head + kPieceHead, data.data() + written, static_cast<size_t>(take));
          rc != kOk) {
        return rc;
      }
    }
    // Written for a piece that takes nothing as well: its old length would otherwise bring stale
    // bytes back into the data.
    if (int32_t rc = change.Rewrite(block, head + offsetof(RecordPieceHead, data_length), &take, sizeof take);
        rc != kOk) {
      return rc;
    }
    written += take;
  }
  if (rest > 0) {
    const auto number = static_cast<uint32_t>(LAYOUT_LOAD(slot, VariableRecordSlot, record_number));
    int32_t at = 0;
    // At this point `written` equals the chain's whole room, so the extra piece continues exactly
    // where the last one stopped.
    if (int32_t rc = change.PlaceVariable(block, PieceBytes(number, data.data() + written, rest), &at); rc != kOk) {
      return rc;
    }
    // The link can be set only now that PlaceVariable has given the offset; the new piece's own
    // next_piece stays 0.
    uint8_t* last = block + pieces.back().offset;
    if (int32_t rc = change.Rewrite(block, last + offsetof(RecordPieceHead, next_piece), &at, sizeof at); rc != kOk) {
      return rc;
    }
  }
  // The slot keeps the length over all pieces, while each piece head keeps only its own share.
  const auto length = static_cast<int32_t>(total);
  if (int32_t rc = change.Rewrite(block, slot + offsetof(VariableRecordSlot, data_length), &length, sizeof length);
      rc != kOk) {
    return rc;
  }
  return change.Rewrite(block, slot + offsetof(VariableRecordSlot, last_change), &stamp, sizeof stamp);
}

// A new slot and one piece for the data: kOk with *id naming it.
int32_t WriteNew(SchemaChange& change, const SchemaServices& services, int64_t stamp,
                 const std::vector<uint8_t>& data, DataID* id) {
  const auto length = static_cast<int32_t>(data.size());
  const int32_t piece_size = PieceAllocation(length);
  SystemBlockRef block;
  // Slot and piece must share a block, since first_piece is an offset within it, so room for both
  // is asked for at once.
  if (int32_t rc = GetFreeBlockKeepingStamp(*services.blocks, stamp, system_kind::kStatistics, piece_size + kSlotSize,
                                            &block);
      rc != kOk) {
    return rc;
  }
  if (block.data == nullptr) return kNullArgument;
  if (BlockFreeSpace(block.data) <= piece_size + kSlotSize) return kSystemFileNoSpace;
  // The same number goes into the piece head, the slot and the DataID; FindSlot later compares the
  // slot's number with the DataID's.
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number));
  VariableRecordSlot slot{};
  slot.record_number = static_cast<int32_t>(number);
  slot.data_length = length;
  slot.last_change = stamp;
  // The piece goes first because this call fills slot.first_piece, which must be set before the
  // slot is appended.
  if (int32_t rc = change.PlaceVariable(block.data, PieceBytes(number, data.data(), length), &slot.first_piece);
      rc != kOk) {
    return rc;
  }
  if (int32_t rc = change.Append(block.data, {reinterpret_cast<const uint8_t*>(&slot), sizeof slot}, number);
      rc != kOk) {
    return rc;
  }
  *id = MakeDataID(block.number, number, block.data[offsetof(SystemBlockHead, file_number)]);
  return kOk;
}

// The live slot a record id names, or null (the id is stale).
uint8_t* FindSlot(const SchemaServices& services, DataID id, uint8_t** block) {
  int32_t offset = 0;
  if (id == 0 || services.blocks->ConvertDataID2Offset(id, &offset, block) != kOk || *block == nullptr) return nullptr;
  // The block an old id points to may hold another kind of record by now.
  if (LAYOUT_LOAD(*block, SystemBlockHead, object_id) != system_kind::kStatistics) return nullptr;
  uint8_t* slot = *block + offset;
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(slot, VariableRecordSlot, record_number));
  // A slot with another record number or without a piece is not the record the id was made for.
  if (number != DataIDRecord(id) || LAYOUT_LOAD(slot, VariableRecordSlot, first_piece) == 0) return nullptr;
  return slot;
}

}  // namespace

int32_t StoreTableStatistics(const SchemaServices& services, int64_t stamp, const ObjectInfo& table,
                             TableStatistics& stats) {
  const uint32_t size = StatisticsDataSize(stats);
  // Refused before the buffer is allocated and before any block is touched.
  if (size > static_cast<uint32_t>(kLargestSystemWrite)) return kInvalidMemorySize;
  std::vector<uint8_t> data;
  try {
    data.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (int32_t rc = SerializeStatisticsData(table, stats, data); rc != kOk) return rc;
  SchemaChange change(services, stamp);
  DataID id = stats.record_id;
  uint8_t* block = nullptr;
  // Null for a table stored for the first time (id 0) and for a stale id; both go straight to
  // WriteNew.
  uint8_t* slot = FindSlot(services, id, &block);
  bool fitted = false;
  if (slot != nullptr) {
    if (int32_t rc = RewriteInPlace(change, block, slot, data, stamp, &fitted); rc != kOk) return rc;
  }
  if (!fitted) {
    if (slot != nullptr) {
      // The deletion and the new record belong to the same save, so the old record goes only
      // together with the arrival of its successor.
      if (int32_t rc = change.MarkDeleted(block, static_cast<int32_t>(slot - block)); rc != kOk) return rc;
    }
    if (int32_t rc = WriteNew(change, services, stamp, data, &id); rc != kOk) return rc;
  }
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  // After a failed save the caller's statistics still name the record they named before.
  stats.record_id = id;
  return kOk;
}

int32_t MarkStatisticsDeleted(SchemaChange& change, const ObjectInfo& table) {
  const TableStatistics* stats = LoadTableStatistics(table);
  // Statistics that were never loaded or never stored have no record to mark.
  if (stats == nullptr || stats->record_id == 0) return kOk;
  return change.MarkDeletedAt(stats->record_id);
}

}  // namespace trelun
