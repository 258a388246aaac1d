#include "server/sql/exec/engine/derived_table_rows.h"

#include "core/common/result_codes.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {

DerivedTableRows::DerivedTableRows(CQueryDataID& rows, const DriverLimit& limit)
    : limited_(std::in_place, rows, limit), rows_(*limited_), pointers_(rows.SelectCount() + 1, nullptr) {}

DerivedTableRows::DerivedTableRows(mysql::ResultRowSource& source, uint32_t cells)
    : rows_(source), pointers_(cells + 1, nullptr) {}

int32_t DerivedTableRows::Open() {
  number_ = 0;
  end_ = false;
  return rows_.MoveFirst();
}

int32_t DerivedTableRows::Next(SourceRow& row) {
  row = SourceRow{};
  if (end_) return kOk;
  const ValueCell* cells = nullptr;
  if (int32_t code = rows_.NextRow(&cells); code != kOk) {
    end_ = true;
    return code;
  }
  if (cells == nullptr) {
    end_ = true;
    return kOk;
  }
  for (uint32_t i = 0; i + 1 < pointers_.size(); ++i) pointers_[i + 1] = IsMissing(cells[i]) ? nullptr : &cells[i];
  slot_ = RowSlot{};
  slot_.kind = RowKind::kCellPointers;
  slot_.data = pointers_.data() + 1;
  // Counted, so a container that keeps the row (a hash join's build side)
  // can copy the cells: the pointers are this iterator's, used again.
  slot_.length = static_cast<int32_t>(pointers_.size() - 1);
  row.form = SourceRowForm::kSlot;
  row.slot = &slot_;
  row.id = ++number_;
  return kOk;
}

}  // namespace trelun
