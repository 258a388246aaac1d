/*
 * Gathers a statement's record writes into one change. Each write notes its block and then goes to
 * the journal; Save stamps the noted blocks, forces the save and commits the journal, while Undo
 * restores the bytes. Both set done_, so once either has ended the change, the destructor's Undo
 * returns at once.
 */
#include "server/catalog/schema/schema_change.h"

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_stamp.h"
#include "server/catalog/dictionary/change_stamps.h"
#include "server/catalog/schema/schema_records.h"
#include "server/system/system_blocks.h"

namespace trelun {

SchemaChange::SchemaChange(const SchemaServices& services, int64_t stamp)
    : services_(services), stamp_(stamp), journal_(services.blocks->image()) {}

SchemaChange::~SchemaChange() { Undo(); }

void SchemaChange::Note(uint8_t* block) {
  // A block written several times is kept once, so Save stamps it once.
  for (uint8_t* b : blocks_) {
    if (b == block) return;
  }
  blocks_.push_back(block);
}

int32_t SchemaChange::Rewrite(uint8_t* block, uint8_t* at, const void* bytes, size_t length) {
  Note(block);
  return journal_.Rewrite(block, at, bytes, length);
}

int32_t SchemaChange::Append(uint8_t* block, std::span<const uint8_t> record, uint32_t number) {
  Note(block);
  return journal_.Append(block, record, number);
}

int32_t SchemaChange::PlaceVariable(uint8_t* block, const std::vector<uint8_t>& bytes, int32_t* at) {
  Note(block);
  return PlaceVariableBytes(journal_, block, bytes, at);
}

int32_t SchemaChange::MarkDeleted(uint8_t* block, int32_t offset) {
  const OBJECTID kind_id = LAYOUT_LOAD(block, SystemBlockHead, object_id);
  const RecordKind& kind = RecordKindOf(kind_id);
  uint8_t* record = block + offset;
  if (kind.deleted_flag_at >= 0) {
    const uint8_t mark = 1;
    if (int32_t rc = Rewrite(block, record + kind.deleted_flag_at, &mark, 1); rc != kOk) return rc;
  }
  // A kind without a deleted flag gets its piece offset zeroed, where it has one; a flagged kind
  // loses that offset only when its compaction is kVariableRecords.
  const bool release_data = kind.deleted_flag_at < 0 || kind.compaction == Compaction::kVariableRecords;
  if (kind.piece_offset_at >= 0 && release_data) {
    const int32_t none = 0;
    if (int32_t rc = Rewrite(block, record + kind.piece_offset_at, &none, sizeof none); rc != kOk) return rc;
  }
  if (kind.compaction == Compaction::kNever) return kOk;
  // Only queued here, so that records keep their offsets while the change can still write more or
  // be undone.
  return journal_.CompactAtCommit(block);
}

int32_t SchemaChange::MarkDeletedAt(uint64_t data_id) {
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services_.blocks->ConvertDataID2Offset(data_id, &offset, &block); rc != kOk) return rc;
  return MarkDeleted(block, offset);
}

int32_t SchemaChange::Save(bool keep_on_failure) {
  const SystemFileImage* image = services_.blocks->image();
  if (image != nullptr) {
    // The stamps go in before the save, so that the saved file already carries them.
    for (uint8_t* block : blocks_) {
      StampBlockChange(*image, block, stamp_);
      SetFileChangeTimestamp(*image, LAYOUT_LOAD(block, SystemBlockHead, object_id), stamp_);
    }
  }
  // Without a save service the change counts as saved and stays in memory.
  const int32_t rc = services_.save != nullptr ? services_.save->SaveSystemFile() : kOk;
  if (rc != kOk && !keep_on_failure) {
    Undo();
    return rc;
  }
  // Reached also after a failed save under keep_on_failure: the writes are committed, yet the
  // caller still gets the failure.
  done_ = true;
  journal_.Commit(*services_.blocks, stamp_);
  return rc;
}

void SchemaChange::Undo() {
  if (done_) return;
  done_ = true;
  // With nothing journaled there are no bytes to put back, and the second save is skipped.
  if (journal_.empty()) return;
  journal_.Undo();
  // What the failed statement had stamped is saved back as it was.
  if (services_.save != nullptr) (void)services_.save->SaveSystemFile();
}

}  // namespace trelun
