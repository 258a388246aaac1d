#include "server/sql/exec/intermediate_rows_source.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t IntermediateRowsSource::Open() {
  next_ = 0;
  end_ = false;
  return kOk;
}

int32_t IntermediateRowsSource::Next(SourceRow& row) {
  row = SourceRow{};
  if (end_) return kOk;
  if (table_ >= rows_.GetTableCount()) {
    end_ = true;
    return kBadArgument;
  }
  const RowSlot* slots = rows_.StoredRow(next_);
  if (slots == nullptr) {
    end_ = true;
    return kOk;
  }
  ++next_;
  row.form = SourceRowForm::kSlot;
  row.slot = &slots[table_];
  // A row without data id of its own is numbered by its place.
  row.id = slots[table_].data_id != 0 ? slots[table_].data_id : next_;
  return kOk;
}

}  // namespace trelun
