/*
 * Turns the file records of a system block into entries and keeps them in slots indexed by file
 * number. Loading checks the block's head first, then builds one entry per live record under the
 * registry's lock; Put, Take and Clear change the slots under the same lock. Entries start without
 * an open file, which the caller opens separately.
 */
#include "server/system/data_file_registry.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_results.h"
#include "formats/system_file_walk.h"

namespace trelun {
namespace {

constexpr const char* kLoadName = "LoadQuoltFileData";
constexpr int32_t kFileRecordSize = static_cast<int32_t>(sizeof(QuoltFileRecord));

}  // namespace

void DataFileRegistry::Clear() {
  CSessionCriticalPtr hold(lock_, nullptr);
  for (auto& slot : slots_) {
    if (slot && slot->file) (void)slot->file->Close();  // nothing to do about a failed close at teardown
    slot.reset();
  }
}

int32_t DataFileRegistry::Put(std::unique_ptr<QuoltFileEntry> entry) {
  CSessionCriticalPtr hold(lock_, nullptr);
  auto& slot = slots_[entry->file_number];
  // The entry was passed by value, so a refused one is destroyed on return and the slot's present
  // entry stays.
  if (slot) return kDuplicateFileNumbers;
  slot = std::move(entry);
  return kOk;
}

std::unique_ptr<QuoltFileEntry> DataFileRegistry::Take(uint8_t file_number) {
  CSessionCriticalPtr hold(lock_, nullptr);
  // The move leaves the slot null, so the number can be entered again.
  return std::move(slots_[file_number]);
}

std::unique_ptr<QuoltFileEntry> DataFileRegistry::EntryOf(uint8_t* record, DataID id) {
  auto entry = std::unique_ptr<QuoltFileEntry>(new (std::nothrow) QuoltFileEntry);
  if (!entry) return nullptr;
  entry->record_id = id;
  entry->file_number = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
  entry->file_type = LAYOUT_LOAD(record, QuoltFileRecord, file_type);
  entry->path = std::string(ReadFileRecordPath(record));
  entry->mapping_name = std::string(ReadTextField(reinterpret_cast<const char*>(record) +
                                                      offsetof(QuoltFileRecord, tablespace),
                                                  sizeof(QuoltFileRecord::tablespace)));
  entry->file_size = LAYOUT_LOAD(record, QuoltFileRecord, file_size);
  // Path and name are copied, but this points into the record itself: the block's memory must
  // outlive the entry.
  entry->progress = record + offsetof(QuoltFileRecord, loaded_bytes);
  return entry;
}

int32_t DataFileRegistry::LoadQuoltFileData(const SystemBlockRef& block) {
  const int32_t kind = LAYOUT_LOAD(block.data, SystemBlockHead, object_id);
  if (kind != system_kind::kFiles) {
    Trace(kLoadName, kLogInitializingMemoryFileDataYouFind, kind, system_kind::kFiles);
    return kObjectIdMismatch;
  }
  const int32_t size = LAYOUT_LOAD(block.data, SystemBlockHead, record_size);
  if (size != kFileRecordSize || CheckBlockHead(block.data) != kOk) {
    Trace(kLoadName, kLogInitializingMemoryFileDataMNBlockDataStructSize, size, kFileRecordSize);
    return kBlockStructureDamaged;
  }
  CSessionCriticalPtr hold(lock_, nullptr);
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    uint8_t* record = records.At(i);
    const uint8_t number = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
    // Deleted records are passed over before the duplicate check, because a deleted and a live
    // record may carry the same file number.
    if (LAYOUT_LOAD(record, QuoltFileRecord, deleted) == 1) {
      const std::string path(ReadFileRecordPath(record));
      Trace(kLoadName, kLogFoundDeletedData, number, path.c_str());
      continue;
    }
    if (slots_[number]) {
      Trace(kLoadName, kLogFileNumberDuplicationFoundInitializingMemory, number);
      return kDuplicateFileNumbers;
    }
    // The id joins block number and record number, and the file commands later find the record
    // through it.
    const auto id = MakeDataID(block.number, static_cast<uint32_t>(LAYOUT_LOAD(record, QuoltFileRecord, record_number)));
    auto entry = EntryOf(record, id);
    if (!entry) return kOutOfMemory;
    slots_[number] = std::move(entry);
  }
  return kOk;
}

}  // namespace trelun
