// Column statistics records (kind 15): each live slot's data read back onto
// its table. The bytes come from the file: a slot that does not read whole
// is passed over with a log line and the table plans without statistics,
// as before its first ANALYZE.
#include <cstring>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/statistics_data.h"

namespace trelun {
namespace {

// The descriptor the statistics belong to: the table, or its companion of
// the kind the data names.
ObjectInfo* Owner(ObjectInfo* object, uint8_t kind) {
  if (object != nullptr && object->m_nObjectType != kind) object = object->m_pCompanion;
  return object != nullptr && object->m_nObjectType == kind ? object : nullptr;
}

void ReportDamage(int32_t block_number, int32_t record_number, int32_t rc) {
  Trace("LoadStatisticsData", 1, kStatisticsMessages.out_of_range,
        LocalText("统计数据已损坏，跳过，块号：%d，记录号：%d，错误码：%d",
                  "Damaged column statistics are passed over, block number: %d, record number: %d, code: %d"),
        block_number, record_number, rc);
}

}  // namespace

int32_t CDictionaryManage::LoadStatisticsData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kStatistics, sizeof(VariableRecordSlot),
                                    kStatisticsMessages);
      rc != kOk) {
    return rc;
  }
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  BlockRecords records(block.data);
  std::vector<uint8_t> data;
  for (int32_t i = 0; i < records.count(); ++i) {
    uint8_t* at = records.At(i);
    VariableRecordSlot slot;
    std::memcpy(&slot, at, sizeof slot);
    if (slot.first_piece == 0) continue;
    if (slot.data_length < 0 || slot.data_length > kSystemBlockSize) {
      ReportDamage(block.number, slot.record_number, kBlockDataStructSizeMismatch);
      continue;
    }
    try {
      data.assign(static_cast<size_t>(slot.data_length), 0);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    int32_t copied = 0;
    StatisticsDataHead head;
    if (int32_t rc = CopyRecordData(block.data, slot.first_piece, data, &copied); rc != kOk || copied != slot.data_length ||
        !ReadStatisticsHead(data, &head)) {
      ReportDamage(block.number, slot.record_number, rc != kOk ? rc : kBlockDataStructSizeMismatch);
      continue;
    }
    ObjectInfo* table = Owner(FindObjectByID(head.object_id), head.object_kind);
    if (table == nullptr) {
      // The table is gone: the slot counts as deleted from now on.
      const int32_t none = 0;
      std::memcpy(at + offsetof(VariableRecordSlot, first_piece), &none, sizeof none);
      continue;
    }
    const DataID id = MakeDataID(block.number, static_cast<uint32_t>(slot.record_number), file_number);
    TableStatistics* stats = nullptr;
    const int32_t rc = ReadStatisticsData(*table, data, id, &stats);
    if (rc == kOutOfMemory) return rc;
    if (rc != kOk) {
      ReportDamage(block.number, slot.record_number, rc);
      continue;
    }
    // Nothing reads the dictionary during the load: the old record goes at once.
    FreeTableStatistics(table->m_pStatistics);
    table->m_pStatistics = stats;
  }
  return kOk;
}

}  // namespace trelun
