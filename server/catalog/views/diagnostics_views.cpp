/*
 * Both views run one shared loop over the session's diagnostics area and differ only in whether
 * conditions of other levels than error are skipped. The loop needs a session and a row of at
 * least three cells, and it checks both before it reads a condition. The first offer that does not
 * return kOk ends the listing, and its code goes back to the caller.
 */
#include "server/catalog/views/diagnostics_views.h"

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

constexpr uint32_t kLevelColumns = 3;

[[nodiscard]] int32_t OfferConditions(const SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                                      bool errors_only) {
  if (context.session == nullptr) return kNullArgument;
  if (row.cell_count < kLevelColumns) return kInternalDataIncorrect;
  const DiagnosticsArea& area = context.session->diagnostics;
  for (size_t i = 0; i < area.kept(); ++i) {
    const Condition& condition = area.condition(i);
    // Skipping comes before the first cell is set, so a passed-over condition leaves nothing
    // behind in the row.
    if (errors_only && condition.level != ConditionLevel::kError) continue;
    SetViewText(row.cells[0], ConditionLevelName(condition.level));
    SetValueInt(row.cells[1], condition.code);
    SetViewText(row.cells[2], condition.Message());
    if (const int32_t code = OfferViewRow(scan, row); code != kOk) return code;
  }
  return kOk;
}

}  // namespace

int32_t FillWarningsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  return OfferConditions(context, row, scan, false);
}

int32_t FillErrorsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  return OfferConditions(context, row, scan, true);
}

}  // namespace trelun
