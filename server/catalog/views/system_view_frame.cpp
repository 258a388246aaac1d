/*
 * Gives the view producers their shared row steps: they set the cells, offer the row to the scan,
 * which tests and stores it, and get the cells back empty.
 */
#include "server/catalog/views/system_view_frame.h"

#include <cstdarg>
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {

void ClearViewRow(SystemViewRow& row) {
  for (uint32_t i = 0; i < row.cell_count; ++i) row.cells[i].Clear();
}

void SetViewText(ValueCell& cell, std::string_view text) {
  // The text is followed by its zero (literals, names, pool texts).
  cell.SetStringRef(text.data(), static_cast<uint32_t>(text.size() + 1), 0);
}

int32_t OfferViewRow(SystemViewScan& scan, SystemViewRow& row) {
  int32_t code = kOk;
  bool keep = true;
  if (scan.HasCondition()) {
    RowOutcome outcome = RowOutcome::kFalse;
    code = scan.CheckRow(row, outcome);
    // A row that cannot be decided yet is kept like a true one; any other outcome drops it.
    keep = outcome == RowOutcome::kTrue || outcome == RowOutcome::kNotYetDecidable;
  }
  if (code == kOk && keep) code = scan.AppendRow(row);
  // Cleared whether the row was kept, dropped or failed, so producers must set every cell again.
  ClearViewRow(row);
  return code;
}

int32_t RefuseView(const SystemViewContext& context, int32_t code, const char* format, ...) {
  if (context.message_text == nullptr || context.message_size == 0) return code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(context.message_text, context.message_size, format, args);
  va_end(args);
  return code;
}

int32_t FillDualView(SystemViewContext&, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 1) return kInvalidDataType;
  SetViewText(row.cells[0], "Y");
  // Goes straight to the scan, without the condition test of OfferViewRow.
  const int32_t code = scan.AppendRow(row);
  ClearViewRow(row);
  return code;
}

}  // namespace trelun
