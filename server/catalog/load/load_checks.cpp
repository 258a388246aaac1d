// CHECK constraint records (kind 13): each live one becomes a
// CheckConstraintInfo at the head of its table's list, its condition used
// in place.
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/record_builds.h"

namespace trelun {

int32_t BuildCheckFromRecord(uint8_t* block, const StoredCheckRecord& record, CheckConstraintInfo** out) {
  *out = nullptr;
  const RecordRange whole{block, kSystemBlockSize};
  const int64_t data = int64_t{record.piece} + static_cast<int64_t>(sizeof(RecordPieceHead));
  if (record.piece < kBlockRecordsOffset || !whole.Holds(data, record.condition_length)) {
    return ReportOutOfRange(kCheckMessages, LoadUnaligned<int32_t>(block, offsetof(SystemBlockHead, block_number)),
                            record.record_number, "check condition");
  }
  auto* check = static_cast<CheckConstraintInfo*>(std::calloc(1, sizeof(CheckConstraintInfo)));
  if (check == nullptr) return kOutOfMemory;
  check->m_nCheckID = record.check_id;
  std::memcpy(check->m_sCheckName, record.name, sizeof record.name);
  check->m_nDatabaseNo = record.database_no;
  check->m_pCondition = whole.At(data);
  check->m_nConditionLength = record.condition_length;
  *out = check;
  return kOk;
}

int32_t CDictionaryManage::LoadCheckData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kChecks, sizeof(StoredCheckRecord), kCheckMessages);
      rc != kOk) {
    return rc;
  }
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    StoredCheckRecord record;
    std::memcpy(&record, records.At(i), sizeof record);
    if (record.piece == 0) {
      Trace("LoadCheckData", kLogFoundDeletedCheckData, record.check_id);
      continue;
    }
    if (record.form != kCheckTextForm) {
      // No server kept a condition in another form: such a record holds
      // nothing this one can check.
      Trace("LoadCheckData", kLogCheckDataUnknownForm, record.check_id);
      continue;
    }
    if (GetDatabase(record.database_no) == nullptr) continue;
    ObjectInfo* table = FindObjectByID(record.object_id);
    if (table == nullptr) {
      const int name_length = static_cast<int>(strnlen(record.name, sizeof record.name));
      Trace("LoadCheckData", kLogInitializingCheckDataNoCorrespondingObject,
            record.check_id, record.object_id, name_length, record.name);
      continue;
    }
    CheckConstraintInfo* check = nullptr;
    if (int32_t rc = BuildCheckFromRecord(block.data, record, &check); rc != kOk) return rc;
    check->m_pNext = table->m_pChecks;
    table->m_pChecks = check;
  }
  return kOk;
}

}  // namespace trelun
