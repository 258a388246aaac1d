/*
 * Lifts the id counter in a system file image above the ids in use. A pass over the image gathers
 * the ids in index and CHECK records, the dictionary supplies its own highest, and the larger of
 * the two decides whether the header is written. The dictionary must be loaded first, since its
 * highest id is read just once here.
 */
#include "server/catalog/load/object_id_counter.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/check_record.h"
#include "server/catalog/load/index_record.h"

namespace trelun {
namespace {

// The highest id the live fixed records of the keys and CHECKs name.
int32_t HighestRecordedId(const SystemFileImage& image) {
  int32_t highest = 0;
  (void)ForEachSystemRecord(image, system_kind::kIndexes, [&](const SystemBlockRef&, int32_t, uint8_t* at) {
    IndexRecord record;
    std::memcpy(&record, at, sizeof record);
    if (record.deleted == 0) highest = std::max({highest, record.index_id, record.object_id});
    return kOk;
  });
  (void)ForEachSystemRecord(image, system_kind::kChecks, [&](const SystemBlockRef&, int32_t, uint8_t* at) {
    StoredCheckRecord record;
    std::memcpy(&record, at, sizeof record);
    // A check record counts by its nonzero piece, unlike an index record, which goes by its
    // deleted flag.
    if (record.piece != 0) {
      highest = std::max({highest, static_cast<int32_t>(record.check_id), record.object_id});
    }
    return kOk;
  });
  return highest;
}

}  // namespace

int32_t RaiseObjectIdCounter(const SystemFileImage& image, const CDictionaryManage& dictionary) {
  uint8_t* header = image.header();
  const int32_t counter = LAYOUT_LOAD(header, SystemFileHeader, next_object_id);
  const int32_t highest = std::max(dictionary.HighestObjectOrIndexId(), HighestRecordedId(image));
  // The counter is the next id to hand out, so equality raises it too: counter 120 with highest
  // 120 stores 121.
  if (highest < counter) return counter;
  LAYOUT_STORE(header, SystemFileHeader, next_object_id, highest + 1);
  Trace("LoadDictionary", kLogSystemFileSIdCounterNot, counter, highest, highest + 1);
  return counter;
}

}  // namespace trelun
