// Database records: the older 52-byte records widened in place, then one
// DatabaseInfo per live record.
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_data_id.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/load_messages.h"

namespace trelun {
namespace {

// Rewrites a block of old records as current ones: the head is kept, each
// record's name, number, flags and codes move to their new places, and
// what does not fit the block any more is dropped from the count.
int32_t WidenDatabaseBlock(const SystemFileImage& image, uint8_t* block) {
  auto* widened = static_cast<uint8_t*>(std::calloc(kSystemBlockSize, 1));
  if (widened == nullptr) return kOutOfMemory;
  std::memcpy(widened, block, kBlockRecordsOffset);
  const int32_t stored = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  constexpr int32_t kRoom = (kSystemBlockSize - kBlockRecordsOffset) / static_cast<int32_t>(sizeof(DatabaseRecord));
  const int32_t count = stored < kRoom ? stored : kRoom;
  for (int32_t i = 0; i < count; ++i) {
    OldDatabaseRecord old;
    std::memcpy(&old, block + kBlockRecordsOffset + i * kOldDatabaseRecordSize, sizeof old);
    DatabaseRecord record{};
    std::memcpy(record.name, old.name, sizeof old.name);
    record.number = old.number;
    record.deleted = old.deleted;
    record.charset = old.charset;
    record.collation = old.collation;
    std::memcpy(widened + kBlockRecordsOffset + i * sizeof record, &record, sizeof record);
  }
  const int32_t fixed_end = kBlockRecordsOffset + count * static_cast<int32_t>(sizeof(DatabaseRecord));
  LAYOUT_STORE(widened, SystemBlockHead, record_size, static_cast<int32_t>(sizeof(DatabaseRecord)));
  LAYOUT_STORE(widened, SystemBlockHead, record_count, count);
  LAYOUT_STORE(widened, SystemBlockHead, fixed_end, fixed_end);
  if (LAYOUT_LOAD(widened, SystemBlockHead, variable_start) < fixed_end) {
    LAYOUT_STORE(widened, SystemBlockHead, variable_start, fixed_end);
  }
  widened[offsetof(SystemBlockHead, dirty)] = 0;
  std::memcpy(block, widened, kSystemBlockSize);
  std::free(widened);
  MarkBlockDirty(block);
  KindChangedFlag(image.header(), system_kind::kDatabases).store(1, std::memory_order_release);
  PublishHeaderFlag(image.header(), HeaderFlag::kChanged, 1);
  return kOk;
}

}  // namespace

int32_t CDictionaryManage::LoadDatabase(const SystemFileImage& image, const SystemBlockRef& block) {
  if (LAYOUT_LOAD(block.data, SystemBlockHead, object_id) == system_kind::kDatabases &&
      LAYOUT_LOAD(block.data, SystemBlockHead, record_size) == kOldDatabaseRecordSize) {
    if (int32_t rc = WidenDatabaseBlock(image, block.data); rc != kOk) return rc;
  }
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kDatabases, sizeof(DatabaseRecord), kDatabaseMessages);
      rc != kOk) {
    return rc;
  }
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    DatabaseRecord record;
    std::memcpy(&record, records.At(i), sizeof record);
    const int name_length = static_cast<int>(strnlen(record.name, sizeof record.name));
    if (record.deleted == 1) {
      Trace("LoadDatabase", kLogFoundDeletedDatabaseData, name_length, record.name);
      continue;
    }
    if (GetDatabase(record.number) != nullptr) {
      Trace("LoadDatabase", kLogInitializingDatabaseData, name_length, record.name, record.number);
      return kDuplicateUserNumbers;
    }
    const int32_t added = AddDatabase(record, MakeDataID(block.number, static_cast<uint32_t>(i), file_number));
    if (added == kOutOfMemory) return added;
    // An empty name, or one that fills its field, names no database.
    if (added != kOk) return ReportOutOfRange(kDatabaseMessages, block.number, i, "database name");
  }
  return kOk;
}

}  // namespace trelun
