#include "server/sql/binder/insert_row_records.h"

#include <cstring>

#include "core/session/insert_records.h"
#include "core/session/statement_records.h"

namespace trelun {

bool FindInsertRowRecords(const DocumentView& view, bool replace, InsertRowRecords& rows) {
  StatementHeadRecord head{};
  const uint8_t* place = view.HeadAt(sizeof head);
  if (place == nullptr) return false;
  std::memcpy(&head, place, sizeof head);
  rows.first = head.first_record;
  rows.count = head.flush_target_or_records;
  if (replace) {
    ReplaceRecordList list{};
    if (!view.Load(head.first_record, list)) return false;
    rows.first = list.first_record;
    rows.count = list.record_count;
  }
  if (rows.count == 0) rows.count = 1;
  return true;
}

}  // namespace trelun
