/*
 * Writes one control record for an emptied table, with the object id split over two of its fields,
 * then waits until the log is durable up to that record's end.
 */
#include "server/host/transactions/table_emptied_redo.h"

#include "core/common/result_codes.h"
#include "formats/redo_record.h"
#include "server/host/transactions/transaction_log.h"

namespace trelun {

int32_t TableEmptiedRedo::LogTableEmptied(int32_t object_id, int64_t stamp) {
  if (!log_.StatementRecords()) return kOk;
  uint64_t end = 0;
  if (const int32_t code =
          log_.WriteControl(formats::kRedoKindTableMark, formats::kRedoTableEmptied, formats::TableMarkHigh(object_id),
                            stamp, formats::TableMarkLow(object_id), &end);
      code != kOk) {
    return code;
  }
  return log_.WaitDurable(end);
}

}  // namespace trelun
