// Sequence records (kind 4): each live one becomes a sequence entry in its
// database's sequence map, its current value the stored high-water mark.
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/sequence_record.h"

namespace trelun {
namespace {

// Turns each record of one block that is not marked deleted into a zeroed SequenceInfo and passes
// it to RegisterSequence. The databases must already be in the dictionary, because a record whose
// database GetDatabase does not find is passed over without a log line. The first failed
// allocation or registration ends the load of the block, and the sequences entered before it stay
// registered.
constexpr LoaderMessages kSequenceMessages{"LoadSequenceData", 131005001, 131005002, 0, false, "序列", "sequence"};

}  // namespace

int32_t CDictionaryManage::LoadSequenceData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kSequences, sizeof(SequenceRecord), kSequenceMessages);
      rc != kOk) {
    return rc;
  }
  BlockRecords records(block.data);
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  for (int32_t i = 0; i < records.count(); ++i) {
    SequenceRecord record;
    std::memcpy(&record, records.At(i), sizeof record);
    if (record.deleted != 0) continue;
    DatabaseInfo* database = GetDatabase(record.database_no);
    // A sequence of a database that is gone is not entered anywhere.
    if (database == nullptr) continue;
    auto* sequence = static_cast<SequenceInfo*>(std::calloc(1, sizeof(SequenceInfo)));
    if (sequence == nullptr) return kOutOfMemory;
    std::memcpy(sequence->m_sSequenceName, record.name, sizeof record.name);
    sequence->m_nDatabaseNo = record.database_no;
    // The id uses the number stored in the record, not the loop index i.
    sequence->m_nDataID = MakeDataID(block.number, record.record_number, file_number);
    sequence->m_nCurrentValue = record.stored_value;
    sequence->m_nStoredValue = record.stored_value;
    sequence->m_nIncrement = record.increment;
    // RegisterSequence takes over the entry only on kOk; after any other result it still belongs
    // to this loop and is freed here.
    if (int32_t rc = RegisterSequence(*database, sequence); rc != kOk) {
      std::free(sequence);
      return rc;
    }
  }
  return kOk;
}

}  // namespace trelun
